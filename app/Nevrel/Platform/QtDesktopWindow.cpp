#include "Platform/QtDesktopWindow.h"

#include <QWindow>

void QtDesktopWindow::preparePanel(QWindow* window)
{
    if (window == nullptr)
        return;
    window->setFlags(window->flags() | panelFlags());
}

void QtDesktopWindow::panelShown(QWindow*)
{
}
