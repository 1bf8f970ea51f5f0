#include "Views/Help/WhatsNewWindow.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

WhatsNewWindow::WhatsNewWindow(const WhatsNewInfo& info, bool dark, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_view(new WhatsNewView(
          info, [this] { close(); }, dark, this))
{
    setWindowTitle(QStringLiteral("Was ist neu – Nevrel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    resize(540, 420);
    // Escape closes it as "Alles klar" does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, m_view->dismissButton(), &QPushButton::click);
}

void WhatsNewWindow::present()
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    // It opens with the keyboard on the changes, named by the heading.
    if (!isVisible()) {
        m_view->changes()->setFocus(Qt::ActiveWindowFocusReason);
    }
    show();
    raise();
    activateWindow();
}
