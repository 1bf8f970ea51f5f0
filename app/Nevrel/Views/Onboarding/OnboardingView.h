#pragma once

#include "Services/Onboarding/OnboardingModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;

class QVBoxLayout;
class KitButton;

// The wizard's content: the page of the model's step, the step dots below
// it and the certificate trust alert. Keeps no state of its own: it reads
// the model, writes through it and rebuilds the page when the step changes.
//
// Long because it builds all six pages of the wizard, one method each
// (welcomePage … travelPage); what they decide lives in the model.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    // `travelPage` builds the last page; it gets the closure that ends the
    // wizard. Without one, a plain page with "Später" and "Fertig" is shown.
    using TravelPageFactory = std::function<QWidget*(std::function<void()> finish, QWidget* parent)>;

    explicit OnboardingView(OnboardingModel& model, TravelPageFactory travelPage = {}, QWidget* parent = nullptr);

    OnboardingModel& model() const { return m_model; }
    // The trust alert while one is open.
    QMessageBox* trustAlert() const { return m_alert; }
    // "Schritt n von 6".
    QString dotsLabel() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Return and Enter press the focused button of the page, elsewhere its
    // main button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void modelChanged();
    void rebuildPage();
    void showTrustAlert();
    QWidget* welcomePage();
    QWidget* consolePage();
    QWidget* keyPage();
    QWidget* camerasPage();
    QWidget* triggersPage();
    QWidget* travelPage();
    QWidget* header(const QString& icon, const QString& title, const QString& subtitle);
    KitButton* primary(const QString& title, std::function<void()> action);
    KitButton* back(OnboardingModel::Step to);

    OnboardingModel& m_model;
    TravelPageFactory m_travelPage;
    QVBoxLayout* m_layout;
    QWidget* m_page = nullptr;
    QWidget* m_dots;
    OnboardingModel::Step m_shownStep;
    QPointer<QMessageBox> m_alert;
    // A field that submits on Return by itself.
    QPointer<QWidget> m_submittingField;
    // Updates the shown page's state from the model.
    std::function<void()> m_refresh;
};
