/*
 * Builds the wizard's window on demand and ties the lifetimes of window, model and view together.
 * present() creates a top-level widget, makes model and view its children and tracks it through a
 * QPointer. Closing that window deletes it, which clears the pointer and emits closed(), so the
 * next present() starts over with a new model.
 */
#include "Views/Onboarding/OnboardingWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

using Step = OnboardingModel::Step;

OnboardingWindow::OnboardingWindow(const OnboardingModelFactory& models, OnboardingView::TravelPageFactory travelPage,
                                   QObject* parent)
    : QObject(parent)
    , m_models(models)
    , m_travelPage(std::move(travelPage))
{
}

OnboardingWindow::~OnboardingWindow()
{
    // Going with the application is no end the person made.
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    delete m_window.data();
}

OnboardingModel* OnboardingWindow::model() const
{
    return m_window ? m_window->findChild<OnboardingModel*>() : nullptr;
}

void OnboardingWindow::present(Step start)
{
    // With a window already open, `start` is ignored and the wizard keeps its model and page.
    if (m_window) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    auto* window =
        new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Nevrel einrichten"));
    window->setFixedSize(width, height);
    // The window owns its model and releases it when it closes.
    OnboardingModel* model = m_models.make(start).release();
    model->setParent(window);

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new OnboardingView(*model, m_travelPage, window));
    // Turns the finish callback into a no-op once the window is gone.
    QPointer<QWidget> guard(window);
    model->setOnFinish([guard] {
        if (guard)
            guard->close();
    });
    m_window = window;
    connect(window, &QObject::destroyed, this, &OnboardingWindow::closed);

    model->beginAt(start);

    // Centres by subtracting half the fixed size, 280 and 210 pixels, from the middle of the area
    // that task bars leave free.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - QPoint(width / 2, height / 2));
    window->show();
    window->raise();
    window->activateWindow();
}
