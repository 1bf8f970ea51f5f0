#include "Views/Popup/PopupMiniatureWindow.h"

#include "Platform/ScreenGeometry.h"
#include "Views/Popup/MiniatureCard.h"
#include "Views/Popup/PopupWindow.h"
#include "Views/Video/LiveVideoView.h"

#include <QGuiApplication>
#include <QScreen>

PopupMiniatureWindow::PopupMiniatureWindow(PopupWindow* window)
    : m_window(window)
{
}

QRect PopupMiniatureWindow::mainScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

void PopupMiniatureWindow::installHooks(Hooks hooks)
{
    PopupWindow* w = m_window.data();
    if (!w)
        return;
    w->onHoverChange = std::move(hooks.onHoverChange);
    w->compactClickCloses = std::move(hooks.compactClickCloses);
    w->closeInterceptor = std::move(hooks.closeInterceptor);
}

void PopupMiniatureWindow::clearHooks()
{
    PopupWindow* w = m_window.data();
    if (!w)
        return;
    // Later: the close hook may be the caller of this very call.
    QPointer<PopupWindow> weak = m_window;
    QMetaObject::invokeMethod(
        w,
        [weak] {
            PopupWindow* window = weak.data();
            if (!window)
                return;
            window->onHoverChange = nullptr;
            window->compactClickCloses = nullptr;
            window->closeInterceptor = nullptr;
        },
        Qt::QueuedConnection);
}

MiniatureCard* PopupMiniatureWindow::miniatureCard() const
{
    const PopupWindow* w = m_window.data();
    return w ? w->miniatureCard() : nullptr;
}

bool PopupMiniatureWindow::isMiniature() const
{
    const PopupWindow* w = m_window.data();
    return w && w->isMiniature();
}

void PopupMiniatureWindow::setZoomReferenceWidth(double width)
{
    if (PopupWindow* w = m_window.data())
        w->zoomMemory().referenceWidth = width;
}

void PopupMiniatureWindow::setVolume(double volume, double durationSeconds)
{
    PopupWindow* w = m_window.data();
    if (w && w->videoView())
        w->videoView()->stream().setVolume(volume, durationSeconds);
}

void PopupMiniatureWindow::setCompact(bool compact, bool animated)
{
    if (MiniatureCard* card = miniatureCard())
        card->setCompact(compact, animated);
}

void PopupMiniatureWindow::setAutoClosePaused(bool paused)
{
    if (PopupWindow* w = m_window.data())
        w->setAutoClosePaused(paused);
}

bool PopupMiniatureWindow::isHeldOpen() const
{
    const PopupWindow* w = m_window.data();
    return w && w->isHeldOpen();
}

void PopupMiniatureWindow::finishClose()
{
    if (PopupWindow* w = m_window.data())
        w->finishClose();
}

void PopupMiniatureWindow::startAutoCloseClock()
{
    if (PopupWindow* w = m_window.data())
        w->startAutoCloseClock();
}

std::optional<AutoCloseClock> PopupMiniatureWindow::clock() const
{
    const PopupWindow* w = m_window.data();
    return w ? w->miniatureClock() : std::nullopt;
}

void PopupMiniatureWindow::whenPictureShown(double timeoutSeconds, std::function<void()> action)
{
    if (PopupWindow* w = m_window.data())
        w->whenPictureShown(timeoutSeconds, std::move(action));
}

void PopupMiniatureWindow::prepareSlide(PopupAnchor::Horizontal side, const Rect& screenFrame, bool outside)
{
    if (MiniatureCard* card = miniatureCard())
        card->prepareSlide(side, ScreenGeometry::toQtFrame(screenFrame, mainScreen()), outside);
}

void PopupMiniatureWindow::slideCard(bool in, const QEasingCurve& curve, bool animated,
                                     std::function<void()> completion)
{
    if (MiniatureCard* card = miniatureCard())
        card->slideCard(in, curve, animated, std::move(completion));
}

Rect PopupMiniatureWindow::frame() const
{
    const PopupWindow* w = m_window.data();
    return w ? ScreenGeometry::fromQt(QRectF(w->geometry()), mainScreen()) : Rect();
}

void PopupMiniatureWindow::setFrame(const Rect& frame)
{
    if (PopupWindow* w = m_window.data())
        w->setGeometry(ScreenGeometry::toQtFrame(frame, mainScreen()));
}

bool PopupMiniatureWindow::isVisible() const
{
    const PopupWindow* w = m_window.data();
    return w && w->isVisible();
}

void PopupMiniatureWindow::setIgnoresMouseEvents(bool ignores)
{
    if (MiniatureCard* card = miniatureCard())
        card->setIgnoresMouseEvents(ignores);
}

void PopupMiniatureWindow::orderFront()
{
    PopupWindow* w = m_window.data();
    if (!w)
        return;
    w->show();
    w->raise();
}
