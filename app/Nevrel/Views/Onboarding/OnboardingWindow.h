#pragma once

#include "Services/Onboarding/OnboardingModel.h"
#include "Views/Onboarding/OnboardingView.h"

#include <QObject>
#include <QPointer>

// Opens the first-run wizard in a window of its own, or brings the open one
// to the front; there is at most one. Each new window gets a fresh model,
// prepared for the page the caller asks for; a closed window is released
// at once together with its model.
class OnboardingWindow : public QObject {
    Q_OBJECT
public:
    static constexpr int width = 560;
    static constexpr int height = 420;

    OnboardingWindow(OnboardingConsole& console, OnboardingRouting& routing, OnboardingSettings& settings,
                     OnboardingView::TravelPageFactory travelPage = {}, QObject* parent = nullptr);
    ~OnboardingWindow() override;

    void present(OnboardingModel::Step start);

    // The open wizard, none when there is none.
    QWidget* window() const { return m_window; }
    OnboardingModel* model() const;

private:
    OnboardingConsole& m_console;
    OnboardingRouting& m_routing;
    OnboardingSettings& m_settings;
    OnboardingView::TravelPageFactory m_travelPage;
    QPointer<QWidget> m_window;
};
