#include "Views/Settings/SettingsWindow.h"

#include "Views/Kit/CardDivider.h"
#include "Views/Kit/FocusRing.h"
#include "Views/Kit/ReturnKey.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Kit/WheelGuard.h"
#include "Views/Settings/SettingsNavigation.h"
#include "Views/Settings/SettingsTabBar.h"

#include "Views/Common/Tokens.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// The header behind the tab bar.
class HeaderBar : public QWidget {
public:
    explicit HeaderBar(QWidget* parent)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ThemeResolver::color(Tokens::bar, this));
    }
};

} // namespace

SettingsWindow::SettingsWindow(SettingsNavigation& navigation, PageFactory pages, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_navigation(navigation)
    , m_pages(std::move(pages))
    , m_tabBar(nullptr)
    , m_pageSlot(nullptr)
{
    setFixedSize(windowWidth, windowHeight);
    setFont(ThemeResolver::font(13));
    setAttribute(Qt::WA_DeleteOnClose, false);
    WheelGuard::install(this);
    FocusRing::showWhenOpened(this);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new HeaderBar(this);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    m_tabBar = new SettingsTabBar(m_navigation, header);
    headerLayout->addWidget(m_tabBar);
    stack->addWidget(header);
    stack->addWidget(new CardDivider(Tokens::border, this));

    m_pageSlot = new QVBoxLayout;
    m_pageSlot->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(m_pageSlot, 1);

    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &SettingsWindow::quitRequested);

    connect(&m_navigation, &SettingsNavigation::tabChanged, this, &SettingsWindow::showTab);
    showTab(m_navigation.tab());
}

void SettingsWindow::showTab(SettingsTab tab)
{
    const QString title = SettingsTabs::title(tab);
    if (windowTitle() != title) {
        setWindowTitle(title);
        // The window is named by its title: a screen reader keeps the name
        // it was told until it hears that it changed.
        if (QAccessible::isActive()) {
            QAccessibleEvent renamed(this, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&renamed);
        }
    }
    if (m_page && m_shownTab == tab) {
        return;
    }
    m_shownTab = tab;
    if (m_page) {
        m_page->hide();
        m_page->deleteLater();
    }
    QWidget* next = m_pages ? m_pages(tab) : nullptr;
    if (next == nullptr) {
        next = new QWidget;
    }
    next->setParent(this);
    m_pageSlot->addWidget(next);
    next->show();
    m_page = next;
}

void SettingsWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ThemeResolver::color(Tokens::win, this));
}

void SettingsWindow::keyPressEvent(QKeyEvent* event)
{
    // The window has no main button: with the focus on anything but a
    // button, Return presses nothing.
    if (!ReturnKey::press(event, this, nullptr)) {
        QWidget::keyPressEvent(event);
    }
}
