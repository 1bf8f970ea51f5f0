#include "Views/Popup/TalkButtonView.h"

#include "Views/Popup/PopupAccessibility.h"

#include "Views/Common/IconSet.h"
#include "Views/Common/Tokens.h"
#include "Views/Popup/PopupColors.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

QFont titleFont()
{
    QFont font;
    font.setPixelSize(12);
    font.setBold(true);
    return font;
}

QFont hintFont()
{
    QFont font;
    font.setPixelSize(10);
    return font;
}

} // namespace

TalkButtonView::TalkButtonView(QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_label(new QLabel(this))
    , m_hintLabel(new QLabel(this))
    , m_buttons([] { return QGuiApplication::mouseButtons(); })
{
    PopupAccessibility::install();
    m_icon->setPixmap(IconSet::pixmap(QStringLiteral("mic"), {16, 16}, Qt::white, devicePixelRatioF()));
    m_icon->setFixedSize(16, 16);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(titleFont());
    m_label->setStyleSheet(QStringLiteral("color: white;"));
    m_hintLabel->setTextFormat(Qt::PlainText);
    m_hintLabel->setFont(hintFont());
    m_hintLabel->setText(hint);
    m_hintLabel->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 204);"));
    for (QLabel* label : {m_icon, m_label, m_hintLabel})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);

    // One width for every state: the widest of the texts it can show.
    const QFontMetrics title(titleFont());
    const QFontMetrics small(hintFont());
    int widest = small.horizontalAdvance(hint);
    for (const QString& text :
         {QStringLiteral("Sprechen"), QStringLiteral("Verbinde …"), QStringLiteral("Loslassen zum Beenden")})
        widest = std::max(widest, title.horizontalAdvance(text));
    m_fullWidth = widest + 40 + 18;

    // Keyboard users reach it with the tab key; space toggles talking.
    setFocusPolicy(Qt::TabFocus);
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(1.0);
    setGraphicsEffect(m_opacity);
    setAccessibleName(QStringLiteral("Sprechen"));
    setAccessibleDescription(hint);
    m_holdPoll.setInterval(pollMs);
    connect(&m_holdPoll, &QTimer::timeout, this, [this] {
        if (!(m_buttons() & Qt::LeftButton))
            release();
    });
    update(QStringLiteral("Sprechen"), false);
    setFixedSize(m_fullWidth, buttonHeight);
    layoutContent();
}

QSize TalkButtonView::sizeHint() const
{
    return {m_appliedCompact ? compactWidth : m_fullWidth, buttonHeight};
}

void TalkButtonView::update(const QString& title, bool busy)
{
    m_label->setText(title);
    setToolTip(hint);
    setAccessibleName(title);
    m_busy = busy;
    m_opacity->setOpacity(busy ? 0.7 : 1.0);
    QWidget::update();
}

void TalkButtonView::applyCompact()
{
    if (requestedCompact == m_appliedCompact)
        return;
    m_appliedCompact = requestedCompact;
    m_label->setVisible(!m_appliedCompact);
    m_hintLabel->setVisible(!m_appliedCompact);
    setFixedSize(m_appliedCompact ? compactWidth : m_fullWidth, buttonHeight);
    layoutContent();
    updateGeometry();
}

void TalkButtonView::layoutContent()
{
    const int iconX = m_appliedCompact ? (compactWidth - 16) / 2 : 18;
    m_icon->move(iconX, (buttonHeight - 16) / 2);
    const int textX = iconX + 16 + 6;
    const int titleHeight = m_label->sizeHint().height();
    const int hintHeight = m_hintLabel->sizeHint().height();
    const int top = (buttonHeight - titleHeight - hintHeight) / 2;
    const int textWidth = std::max(0, m_fullWidth - textX - 6);
    m_label->setGeometry(textX, top, textWidth, titleHeight);
    m_hintLabel->setGeometry(textX, top + titleHeight, textWidth, hintHeight);
}

void TalkButtonView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || m_held)
        return;
    m_held = true;
    m_holdPoll.start();
    if (onPress)
        onPress();
}

void TalkButtonView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
        release();
}

void TalkButtonView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    release();
}

bool TalkButtonView::event(QEvent* event)
{
    if (event->type() == QEvent::UngrabMouse || event->type() == QEvent::ParentChange)
        release();
    return QWidget::event(event);
}

void TalkButtonView::keyPressEvent(QKeyEvent* event)
{
    // The accessibility press: space or return toggles talking.
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) && onAccessibilityPress) {
        onAccessibilityPress();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TalkButtonView::release()
{
    if (!m_held)
        return;
    m_held = false;
    m_holdPoll.stop();
    applyCompact();
    if (onRelease)
        onRelease();
}

void TalkButtonView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PopupColors::resolve(Tokens::accent, this));
    painter.drawRoundedRect(rect(), 20, 20);
}
