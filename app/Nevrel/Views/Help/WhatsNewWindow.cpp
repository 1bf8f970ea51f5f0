#include "Views/Help/WhatsNewWindow.h"

#include <QGuiApplication>
#include <QScreen>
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
}

void WhatsNewWindow::present()
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    show();
    raise();
    activateWindow();
}
