#include "Views/Settings/HotkeyRecorder.h"

#include "Views/Common/IconSet.h"
#include "Views/Kit/FocusRing.h"
#include "Views/Kit/ThemeResolver.h"

#include "Views/Common/Tokens.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The warning colour (the desktop's orange) in light and dark.
constexpr ThemeColor warningOrange{0xC45A00, 0xFF9F0A};

bool isDark(const QWidget& widget)
{
    return widget.palette().color(QPalette::Window).lightness() < 128;
}

QColor colour(const ThemeColor& theme, const QWidget& widget)
{
    const RGBA value = theme.resolved(isDark(widget));
    return QColor(value.red, value.green, value.blue, qRound(value.alpha * 255));
}

constexpr int fieldPaddingX = 8;
constexpr int fieldPaddingY = 2;
constexpr qreal fieldRadius = 5.0;

QFont keyFont(const QWidget& widget)
{
    QFont font = widget.font();
    font.setPixelSize(12);
    return font;
}

} // namespace

HotkeyKeyField::HotkeyKeyField(HotkeyRecorderController& controller, QWidget* parent)
    : QAbstractButton(parent)
    , m_controller(controller)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(HotkeyRecorderController::caption());
    FocusRing::track(this, fieldRadius);
    connect(this, &QAbstractButton::clicked, &m_controller, &HotkeyRecorderController::click);
    // While recording the field holds the whole keyboard, so that a
    // combination another program has grabbed reaches it too; the hotkeys
    // grabbed again afterwards then show that it is taken.
    connect(&m_controller, &HotkeyRecorderController::recordingChanged, this, [this](bool recording) {
        if (recording) {
            grabKeyboard();
        } else {
            releaseKeyboard();
        }
    });
}

QSize HotkeyKeyField::sizeHint() const
{
    const QFontMetrics metrics(keyFont(*this));
    const int width = metrics.horizontalAdvance(m_controller.keyText());
    return {width + 2 * fieldPaddingX + 2, metrics.height() + 2 * fieldPaddingY + 2};
}

bool HotkeyKeyField::event(QEvent* event)
{
    // While recording no key may trigger a shortcut of the window: taking
    // the override makes it arrive here as a key press instead.
    if (event->type() == QEvent::ShortcutOverride && m_controller.isRecording()) {
        event->accept();
        return true;
    }
    // Tab and Backtab would move the focus before reaching keyPressEvent.
    if (event->type() == QEvent::KeyPress && m_controller.isRecording()) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QAbstractButton::event(event);
}

void HotkeyKeyField::keyPressEvent(QKeyEvent* event)
{
    if (m_controller.keyPressed(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void HotkeyKeyField::focusOutEvent(QFocusEvent* event)
{
    // Keys are only captured while the field has the focus; without it the
    // recording ends and nothing is written.
    m_controller.stopRecording();
    QAbstractButton::focusOutEvent(event);
}

void HotkeyKeyField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, fieldRadius, fieldRadius);
    painter.fillPath(shape, colour(Tokens::field, *this));
    painter.setPen(QPen(colour(m_controller.isRecording() ? Tokens::accent : Tokens::chipBorder, *this), 1.0));
    painter.drawPath(shape);

    painter.setFont(keyFont(*this));
    painter.setPen(colour(m_controller.isKeyTextMuted() ? Tokens::muted : Tokens::fg, *this));
    painter.drawText(rect().adjusted(fieldPaddingX, fieldPaddingY, -fieldPaddingX, -fieldPaddingY), Qt::AlignCenter,
                     m_controller.keyText());
}

HotkeyRecorder::HotkeyRecorder(std::optional<CameraHotkey> hotkey, QString conflictMessage,
                               std::function<bool()> accessCheck, QWidget* parent)
    : QWidget(parent)
    , m_controller(std::move(hotkey), std::move(conflictMessage), accessCheck ? accessCheck() : true)
    , m_accessCheck(std::move(accessCheck))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* caption = new QLabel(HotkeyRecorderController::caption(), this);
    caption->setTextFormat(Qt::PlainText);
    row->addWidget(caption, 1, Qt::AlignLeft | Qt::AlignVCenter);
    m_field = new HotkeyKeyField(m_controller, this);
    row->addWidget(m_field, 0, Qt::AlignVCenter);
    column->addLayout(row);

    m_messageRow = new QWidget(this);
    auto* message = new QVBoxLayout(m_messageRow);
    message->setContentsMargins(0, 0, 0, 0);
    message->setSpacing(6);
    auto* line = new QHBoxLayout;
    line->setSpacing(4);
    m_messageIcon = new QLabel(m_messageRow);
    line->addWidget(m_messageIcon, 0, Qt::AlignTop);
    m_messageText = new QLabel(m_messageRow);
    m_messageText->setTextFormat(Qt::PlainText);
    m_messageText->setWordWrap(true);
    line->addWidget(m_messageText, 1);
    message->addLayout(line);
    m_accessButton = new QPushButton(HotkeyRecorderController::accessibilityButtonTitle(), m_messageRow);
    QFont small = m_accessButton->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_accessButton->setFont(small);
    message->addWidget(m_accessButton, 0, Qt::AlignLeft);
    column->addWidget(m_messageRow);

    connect(m_accessButton, &QPushButton::clicked, this, &HotkeyRecorder::showSessionHints);
    connect(&m_controller, &HotkeyRecorderController::changed, this, &HotkeyRecorder::refresh);
    connect(&m_controller, &HotkeyRecorderController::hotkeyRecorded, this, &HotkeyRecorder::hotkeyRecorded);
    refresh();
}

void HotkeyRecorder::showSessionHints()
{
    // Over the window, not the recorder: the recorder's page may go while
    // the box is open (another tab chosen meanwhile, as a screen reader can).
    QMessageBox box(QMessageBox::Information, HotkeyRecorderController::accessibilityButtonTitle(),
                    HotkeyRecorderController::sessionHintsText(), QMessageBox::Ok, window());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void HotkeyRecorder::showEvent(QShowEvent* event)
{
    if (m_accessCheck) {
        m_controller.setAccessibilityAccess(m_accessCheck());
    }
    QWidget::showEvent(event);
}

void HotkeyRecorder::hideEvent(QHideEvent* event)
{
    m_controller.stopRecording();
    QWidget::hideEvent(event);
}

void HotkeyRecorder::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) {
        refresh();
    }
    QWidget::changeEvent(event);
}

void HotkeyRecorder::refresh()
{
    using Message = HotkeyRecorderController::Message;
    const Message kind = m_controller.message();
    m_messageRow->setVisible(kind != Message::none);
    m_messageText->setText(m_controller.messageText());

    const bool warning = kind == Message::conflict || kind == Message::accessibilityWarning;
    m_messageIcon->setVisible(warning);
    // One size for every message, whatever font the page hands down.
    const QFont font = ThemeResolver::font(11);
    QPalette palette = m_messageText->palette();
    if (warning) {
        const QColor orange = colour(warningOrange, *this);
        const int size = QFontMetrics(font).height();
        m_messageIcon->setPixmap(
            IconSet::pixmap(QStringLiteral("warning-triangle"), QSize(size, size), orange, devicePixelRatioF()));
        palette.setColor(QPalette::WindowText, orange);
    } else {
        palette.setColor(QPalette::WindowText, colour(Tokens::muted, *this));
    }
    m_messageText->setFont(font);
    m_messageText->setPalette(palette);
    m_accessButton->setVisible(kind == Message::accessibilityWarning);

    m_field->setAccessibleDescription(m_controller.accessibleValue());
    m_field->updateGeometry();
    m_field->update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent change(m_field, m_controller.accessibleValue());
        QAccessible::updateAccessibility(&change);
    }
}
