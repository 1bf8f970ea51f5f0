#include "Views/Onboarding/OnboardingWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

using Step = OnboardingModel::Step;

OnboardingWindow::OnboardingWindow(OnboardingConsole& console, OnboardingRouting& routing, OnboardingSettings& settings,
                                   OnboardingView::TravelPageFactory travelPage, QObject* parent)
    : QObject(parent)
    , m_console(console)
    , m_routing(routing)
    , m_settings(settings)
    , m_travelPage(std::move(travelPage))
{
}

OnboardingWindow::~OnboardingWindow()
{
    delete m_window.data();
}

OnboardingModel* OnboardingWindow::model() const
{
    return m_window ? m_window->findChild<OnboardingModel*>() : nullptr;
}

void OnboardingWindow::present(Step start)
{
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
    auto* model = new OnboardingModel(m_console, m_routing, m_settings, window);

    switch (start) {
    case Step::welcome:
        break;
    case Step::console:
        model->setSelectedHost(m_settings.protectHost());
        model->setStep(Step::console);
        break;
    case Step::key:
        model->setSelectedHost(m_settings.protectHost());
        model->setStep(Step::key);
        break;
    case Step::cameras:
    case Step::triggers:
    case Step::travel:
        model->setSelectedHost(m_settings.protectHost());
        model->setApiKey(m_settings.protectAPIKey());
        model->setStep(Step::key);
        break;
    }

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new OnboardingView(*model, m_travelPage, window));
    QPointer<QWidget> guard(window);
    model->setOnFinish([guard] {
        if (guard)
            guard->close();
    });
    m_window = window;

    if (start == Step::console)
        model->scan();
    else if (start == Step::cameras || start == Step::triggers || start == Step::travel)
        model->checkKey();

    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - QPoint(width / 2, height / 2));
    window->show();
    window->raise();
    window->activateWindow();
}
