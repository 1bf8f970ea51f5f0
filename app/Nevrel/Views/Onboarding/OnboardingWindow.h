#pragma once

#include "Services/Onboarding/OnboardingModel.h"
#include "Services/Onboarding/OnboardingModelFactory.h"
#include "Views/Onboarding/OnboardingView.h"

#include <QObject>
#include <QPointer>

// Opens the first-run wizard in a window of its own, or brings the open one
// to the front; there is at most one. Each new window gets a fresh model
// from `models`, readied for the page the caller asks for; a closed window
// is released at once together with its model.
class OnboardingWindow : public QObject {
    Q_OBJECT
public:
    static constexpr int width = 560;
    static constexpr int height = 420;

    explicit OnboardingWindow(const OnboardingModelFactory& models, OnboardingView::TravelPageFactory travelPage = {},
                              QObject* parent = nullptr);
    ~OnboardingWindow() override;

    void present(OnboardingModel::Step start);

    // The open wizard, none when there is none.
    QWidget* window() const { return m_window; }
    OnboardingModel* model() const;

signals:
    // The wizard's window went: finished, or closed by the person.
    void closed();

private:
    const OnboardingModelFactory& m_models;
    OnboardingView::TravelPageFactory m_travelPage;
    QPointer<QWidget> m_window;
};
