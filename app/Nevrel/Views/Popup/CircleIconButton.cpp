/*
 * Paints a round icon button and carries it through the feedback of an action. showRunning()
 * disables and dims it, showResult() tints the icon for success or failure and starts a timer, and
 * restoreAfterResult() brings back the normal look and enables it again. The setters and these
 * steps change only fields and widget properties; paintEvent() works out the colours from them on
 * each repaint.
 */
#include "Views/Popup/CircleIconButton.h"

#include "Views/Common/IconSet.h"
#include "Views/Popup/PopupColors.h"

#include "Views/Common/Tokens.h"

#include <QEvent>
#include <QPainter>

namespace {

// The platform's success and warning colours of a result flash.
const QColor successGreen(0x34, 0xC7, 0x59);
const QColor failureOrange(0xFF, 0x95, 0x00);

} // namespace

CircleIconButton::CircleIconButton(QString icon, int iconSize, int diameter, ThemeColor fill, ThemeColor tint,
                                   QString label, QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(std::move(icon))
    , m_iconSize(iconSize)
    , m_diameter(diameter)
    , m_fill(fill)
    , m_tint(tint)
    , m_label(std::move(label))
{
    setFixedSize(m_diameter, m_diameter);
    // Clicking the button leaves the keyboard focus where it is.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setToolTip(m_label);
    setAccessibleName(m_label);
    m_restore.setSingleShot(true);
    m_restore.setInterval(resultFlashMs);
    connect(&m_restore, &QTimer::timeout, this, &CircleIconButton::restoreAfterResult);
}

void CircleIconButton::showRunning()
{
    // A timer still running from an earlier result would otherwise enable the button in the middle
    // of the new run.
    m_restore.stop();
    m_flash = Flash::none;
    setEnabled(false);
    m_opacity = 0.5;
    update();
}

void CircleIconButton::showResult(const std::optional<QString>& error)
{
    // Only a failure changes the tool tip, to the label followed by the error text; success shows
    // in the tint alone.
    m_opacity = 1.0;
    m_flash = error ? Flash::failure : Flash::success;
    if (error)
        setToolTip(m_label + QStringLiteral(": ") + *error);
    // The button stays disabled (when it ran) until the flash ends.
    m_restore.start();
    update();
}

void CircleIconButton::restoreAfterResult()
{
    m_flash = Flash::none;
    // Also brings in a label that setLabel() stored while a failure was showing.
    setToolTip(m_label);
    setEnabled(true);
    update();
}

void CircleIconButton::setIconName(const QString& icon)
{
    if (icon == m_icon)
        return;
    m_icon = icon;
    update();
}

void CircleIconButton::setLabel(const QString& label)
{
    m_label = label;
    // A result flash keeps its own tool tip until it ends.
    if (m_flash != Flash::failure)
        setToolTip(m_label);
    setAccessibleName(m_label);
}

void CircleIconButton::setAccented(bool accented)
{
    m_accented = accented;
    update();
}

QColor CircleIconButton::currentTint() const
{
    // A result colour wins over the accented white, so the flash shows on an accented button too.
    switch (m_flash) {
    case Flash::success:
        return successGreen;
    case Flash::failure:
        return failureOrange;
    case Flash::none:
        break;
    }
    return m_accented ? QColor(Qt::white) : PopupColors::resolve(m_tint, this);
}

void CircleIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    const QColor fill = PopupColors::resolve(m_accented ? Tokens::accent : m_fill, this);
    painter.setPen(Qt::NoPen);
    // While pressed, the fill's brightness is divided by 1.15, for example from 230 to 200.
    painter.setBrush(isDown() ? fill.darker(115) : fill);
    painter.drawEllipse(QRectF(rect()));
    const QPixmap icon = IconSet::pixmap(m_icon, QSize(m_iconSize, m_iconSize), currentTint(), devicePixelRatioF());
    if (!icon.isNull()) {
        // Centres the icon: 16 pixels in a circle of 34 leave 9 on each side.
        const QPointF origin((width() - m_iconSize) / 2.0, (height() - m_iconSize) / 2.0);
        painter.drawPixmap(origin, icon);
    }
}

void CircleIconButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}
