#include "Views/Tunnel/WireGuardDropZone.h"

#include "Views/Kit/MenuPresenter.h"
#include "Views/Kit/TemplateIcon.h"
#include "Views/Kit/ThemeResolver.h"

#include "Views/Common/Tokens.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

WireGuardDropZone::WireGuardDropZone(WireGuardImport& import, MenuRunner& menus, WireGuardImport::Done onFeedback,
                                     QWidget* parent)
    : QAbstractButton(parent)
    , m_import(import)
    , m_menus(menus)
    , m_onFeedback(std::move(onFeedback))
{
    setAcceptDrops(true);
    setFixedHeight(height);
    setMinimumWidth(260);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    setAccessibleDescription(hint);
    setToolTip(hint);
    // The panel's own event loop runs after the click (or the reader's
    // press) has finished.
    connect(this, &QAbstractButton::clicked, this, &WireGuardDropZone::pick, Qt::QueuedConnection);
}

std::optional<QString> WireGuardDropZone::droppedPath(const QMimeData& data)
{
    if (!data.hasUrls() || data.urls().isEmpty())
        return std::nullopt;
    const QUrl first = data.urls().constFirst();
    if (!first.isLocalFile())
        return std::nullopt;
    return first.toLocalFile();
}

bool WireGuardDropZone::takeDrop(const QMimeData& data)
{
    if (!data.hasUrls() || data.urls().isEmpty())
        return false;
    if (const std::optional<QString> path = droppedPath(data))
        m_import.importFile(*path, this, m_onFeedback);
    return true;
}

void WireGuardDropZone::choose(int index)
{
    m_import.choose(index, this, m_onFeedback);
}

void WireGuardDropZone::pick()
{
    m_import.pickFile(this, m_onFeedback);
}

QSize WireGuardDropZone::sizeHint() const
{
    return {400, height};
}

void WireGuardDropZone::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(area, 12, 12);
    painter.fillPath(shape, ThemeResolver::color(Tokens::accSoft, this));
    QPen dashes(ThemeResolver::color(m_targeted ? Tokens::accent : Tokens::dropBorder, this), 2, Qt::CustomDashLine,
                Qt::FlatCap, Qt::MiterJoin);
    dashes.setDashPattern({3, 2}); // 6 on, 4 off at a width of 2
    dashes.setMiterLimit(10);
    painter.strokePath(shape, dashes);

    const QColor text = ThemeResolver::color(Tokens::accText, this);
    const QFont font = ThemeResolver::font(13, QFont::DemiBold);
    const int textWidth = QFontMetrics(font).horizontalAdvance(title);
    const int total = 22 + 10 + textWidth;
    const int left = (width() - total) / 2;
    painter.drawPixmap(left, (height - 22) / 2,
                       TemplateIcons::pixmap(TemplateIcon::fileDownload, 22, text, devicePixelRatioF()));
    painter.setPen(text);
    painter.setFont(font);
    painter.drawText(QRect(left + 32, 0, textWidth + 2, height), Qt::AlignVCenter | Qt::AlignLeft, title);
    if (m_keyboardFocus && hasFocus()) {
        QPen ring(ThemeResolver::color(Tokens::accent, this), 1);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(area.adjusted(3, 3, -3, -3), 9, 9);
    }
}

void WireGuardDropZone::focusInEvent(QFocusEvent* event)
{
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
    QAbstractButton::focusInEvent(event);
}

void WireGuardDropZone::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    update();
    QAbstractButton::focusOutEvent(event);
}

void WireGuardDropZone::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        if (!event->isAutoRepeat())
            click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

bool WireGuardDropZone::hitButton(const QPoint& pos) const
{
    // The whole rounded rectangle takes the click.
    return rect().contains(pos);
}

void WireGuardDropZone::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    MenuPresenter::popUp(m_menus, WireGuardImport::menuTitles(), std::nullopt, this,
                         [this](int index) { choose(index); });
}

void WireGuardDropZone::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        setTargeted(true);
    }
}

void WireGuardDropZone::dragLeaveEvent(QDragLeaveEvent*)
{
    setTargeted(false);
}

void WireGuardDropZone::dropEvent(QDropEvent* event)
{
    setTargeted(false);
    if (takeDrop(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void WireGuardDropZone::setTargeted(bool targeted)
{
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    update();
}
