#include "Views/Tray/StatusPanel.h"

#include "Platform/ButtonPressMonitor.h"
#include "Views/Common/IconSet.h"
#include "Views/Common/Theme.h"
#include "Views/Common/Tokens.h"
#include "Views/Kit/FocusRing.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/StripePlaceholder.h"
#include "Views/Tray/StatusPanelRow.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

QLabel* label(const QString& text, QWidget* parent, double points, bool bold, const QColor& colour)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    QFont font = l->font();
    font.setPixelSize(qRound(points));
    font.setBold(bold);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name(QColor::HexArgb)));
    return l;
}

// What a screen reader calls a button of the panel: its accessible name,
// else its text; empty for anything else.
QString buttonName(const QWidget* widget)
{
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    if (button == nullptr) {
        return {};
    }
    return button->accessibleName().isEmpty() ? button->text() : button->accessibleName();
}

// The buttons of the panel's content that Tab stops at, in their order.
QList<QAbstractButton*> tabStops(const QWidget* content)
{
    QList<QAbstractButton*> stops;
    for (QAbstractButton* button : content->findChildren<QAbstractButton*>()) {
        if (button->focusPolicy() & Qt::TabFocus) {
            stops.append(button);
        }
    }
    return stops;
}

// One line that ends in "…" where its row is too narrow for it.
KitLabel* elidedLabel(const QString& text, QWidget* parent, double points, bool bold, const QColor& colour)
{
    auto* l = new KitLabel(text, points, Tokens::fg, bold ? QFont::Bold : QFont::Normal, parent);
    l->setColourSource([colour](const QWidget*) { return colour; });
    l->setElideTail(true);
    return l;
}

// A wrapped sentence that ends in " …" (a step to take in the settings)
// keeps the ellipsis on the line of the word before it.
QString withEllipsisKeptOnItsLine(QString text)
{
    return text.replace(QStringLiteral(" …"), QStringLiteral("\u00A0…"));
}

// A thumbnail of 54 × 34 with rounded corners, filled by the picture or the
// striped placeholder.
class Thumbnail : public QWidget {
public:
    Thumbnail(QImage image, QWidget* parent)
        : QWidget(parent)
        , m_image(std::move(image))
    {
        setFixedSize(54, 34);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 6, 6);
        painter.setClipPath(clip);
        if (!m_image.isNull()) {
            const QImage scaled = m_image.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            painter.drawImage(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
            return;
        }
        // The striped placeholder of a missing picture, 8 wide bands.
        painter.fillRect(rect(), Theme::color(Tokens::stripeA, false));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::color(Tokens::stripeB, false));
        for (const QPolygonF& stripe : StripePlaceholder::stripes(width(), height(), 8)) {
            painter.drawPolygon(stripe, Qt::WindingFill);
        }
    }

private:
    QImage m_image;
};

// The status chip's text and background colours.
std::pair<ThemeColor, ThemeColor> statusChipColors(StatusPanelModel::ChipTone tone)
{
    switch (tone) {
    case StatusPanelModel::ChipTone::connecting:
        return {Tokens::accText, Tokens::accSoft};
    case StatusPanelModel::ChipTone::connected:
        return {Tokens::ok, Tokens::okBg};
    case StatusPanelModel::ChipTone::neutral:
        break;
    }
    return {Tokens::muted, Tokens::btn2};
}

} // namespace

StatusPanel::StatusPanel(bool roundedCorners, ButtonPressMonitor* presses, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint)
    , m_rounded(roundedCorners)
    , m_presses(presses)
{
    // Not a pop-up: a pop-up holds the pointer and keyboard of the whole
    // display while it is open. Whoever shows the panel decides whether it
    // takes the focus.
    setAttribute(Qt::WA_TranslucentBackground, m_rounded);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Shown without activating, it shows its tooltips all the same.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // It has no title bar; a screen reader names it by this.
    setAccessibleName(QStringLiteral("Nevrel"));
    if (m_presses) {
        connect(m_presses, &ButtonPressMonitor::pressed, this, &StatusPanel::closeOnPressOutside);
    }
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &StatusPanel::followFocus);
    // Moves over the panel reach it wherever the pointer is, so its rows
    // light up under the pointer.
    setMouseTracking(true);
    setFixedWidth(int(StatusPanelModel::width));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* settings = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    connect(settings, &QShortcut::activated, this, &StatusPanel::openSettingsRequested);
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &StatusPanel::quitRequested);
    rebuild();
}

void StatusPanel::setState(const StatusPanelState& state)
{
    // The same content again (a service told of a change the panel does not
    // show) keeps the rows as they are: the one with the keyboard keeps it,
    // and a key on its way to it still finds it.
    if (state == m_state) {
        return;
    }
    m_state = state;
    rebuild();
}

StatusPanel::~StatusPanel()
{
    delete m_retired.data();
    // The monitor outlives the panel: it goes quiet with it.
    if (m_presses) {
        m_presses->stop();
    }
}

void StatusPanel::showEvent(QShowEvent* event)
{
    // It opens with the keyboard on itself, not on a row no ring marks: the
    // first Tab goes to the first row.
    setFocus(Qt::OtherFocusReason);
    QWidget::showEvent(event);
    if (m_presses) {
        m_presses->start();
    }
}

void StatusPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_presses) {
        m_presses->stop();
    }
    emit closed();
}

void StatusPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        hide();
        return;
    }
    // Return presses the button with the focus, as Space does (a button
    // outside a dialog leaves Return to its window).
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !event->isAutoRepeat()) {
        if (auto* button = qobject_cast<QAbstractButton*>(focusWidget());
            button != nullptr && m_content != nullptr && m_content->isAncestorOf(button)) {
            button->animateClick();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

bool StatusPanel::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::Enter:
    case QEvent::Leave:
        for (StatusPanelRow* row : findChildren<StatusPanelRow*>()) {
            row->update();
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void StatusPanel::followFocus(QWindow* focus)
{
    // Another window took the focus the panel had.
    const bool focused = focus != nullptr && focus == windowHandle();
    if (m_focused && !focused && isVisible()) {
        hide();
    }
    m_focused = focused;
}

void StatusPanel::closeOnPressOutside()
{
    // The press goes on to whatever lies under the pointer.
    if (isVisible() && !frameGeometry().contains(QCursor::pos())) {
        hide();
    }
}

void StatusPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit resized();
}

void StatusPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Theme::color(Tokens::mainBorder, m_state.dark), 1));
    painter.setBrush(Theme::color(Tokens::win, m_state.dark));
    if (m_rounded) {
        painter.drawRoundedRect(area, cornerRadius, cornerRadius);
    } else {
        painter.fillRect(rect(), Theme::color(Tokens::win, m_state.dark));
        painter.drawRect(area);
    }
}

void StatusPanel::rebuild()
{
    // The row with the keyboard hands it on to its new self (by its name),
    // with its ring when it showed one; a row that is gone (an event that
    // newer ones pushed out) to the row now in its place, so Tab goes on
    // from where the person was.
    const QWidget* focused = QApplication::focusWidget();
    const bool rowFocused = m_content != nullptr && m_content->isAncestorOf(focused);
    const QString focusedRow = rowFocused ? buttonName(focused) : QString();
    qsizetype focusedPlace = -1;
    if (rowFocused) {
        const QList<QAbstractButton*> stops = tabStops(m_content);
        const auto place = std::find(stops.cbegin(), stops.cend(), focused);
        focusedPlace = place == stops.cend() ? -1 : place - stops.cbegin();
    }
    const bool ringShown = FocusRing::shows(focused);
    // A button of the old content may be the one whose click led here, and
    // a key may be on its way to one of its rows (the accessibility bridge
    // holds each key until the screen reader has seen it): the old content
    // stays, hidden, until the next rebuild, and goes once that one's click
    // is over.
    if (m_retired) {
        m_retired->deleteLater();
    }
    if (m_content) {
        m_content->hide();
        m_content->setParent(nullptr);
        m_retired = m_content;
    }
    const bool dark = m_state.dark;
    const QColor fg = Theme::color(Tokens::fg, dark);
    const QColor muted = Theme::color(Tokens::muted, dark);
    const QColor accText = Theme::color(Tokens::accText, dark);

    m_content = new QWidget(this);
    layout()->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    // Header: name and status chip.
    auto* header = new QHBoxLayout;
    header->addWidget(label(QStringLiteral("Nevrel"), m_content, 14, true, fg));
    header->addStretch(1);
    const auto [chipForeground, chipBackground] = statusChipColors(m_state.chip.tone);
    auto* chip = label(m_state.chip.text, m_content, 11, true, Theme::color(chipForeground, dark));
    chip->setObjectName(QStringLiteral("chip"));
    chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 9px; padding: 3px 8px;")
                            .arg(Theme::color(chipForeground, dark).name(), Theme::color(chipBackground, dark).name()));
    header->addWidget(chip);
    column->addLayout(header);

    if (m_state.connectionHint) {
        auto* hint =
            label(withEllipsisKeptOnItsLine(*m_state.connectionHint), m_content, 12, false, QColor(0xFF, 0x95, 0x00));
        hint->setObjectName(QStringLiteral("connectionHint"));
        hint->setWordWrap(true);
        column->addWidget(hint);
    }

    if (!m_state.events.isEmpty()) {
        auto* events = new QVBoxLayout;
        events->setSpacing(6);
        for (const StatusPanelState::Event& event : m_state.events) {
            auto* button = new StatusPanelRow(m_content);
            FocusRing::track(button, StatusPanelRow::radius);
            // The row's texts are labels inside it: a screen reader reads
            // the button by this name. A text cut short shows whole in the
            // row's tooltip.
            button->setAccessibleName(QStringList{event.kind, event.camera, event.time}.join(QStringLiteral(", ")));
            button->setToolTip(event.kind + QLatin1Char('\n') + event.camera);
            auto* row = new QHBoxLayout(button);
            row->setContentsMargins(0, 3, 0, 3);
            row->setSpacing(10);
            row->addWidget(new Thumbnail(event.thumbnail, button));
            auto* texts = new QVBoxLayout;
            texts->setSpacing(0);
            button->setFixedHeight(40);
            QLabel* time = label(event.time, button, 11, false, muted);
            KitLabel* kind = elidedLabel(event.kind, button, 12, true, fg);
            // The camera's line keeps its height.
            KitLabel* cameraLine = elidedLabel(event.camera, button, 11, false, muted);
            cameraLine->setSizePolicy(cameraLine->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
            // A kind that says why something failed is read whole: too long
            // for the room the thumbnail and the time leave it, it wraps at
            // that width and the row grows, rather than losing the reason at
            // its end.
            const int textWidth = int(StatusPanelModel::width) - 2 * 14 - 54 - 2 * 10 - time->sizeHint().width();
            if (kind->fontMetrics().horizontalAdvance(event.kind) > textWidth) {
                kind->setElideTail(false);
                kind->setWrapping(true);
                kind->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                kind->setFixedWidth(textWidth);
                const int kindHeight = kind->heightForWidth(textWidth);
                kind->setFixedHeight(kindHeight);
                button->setFixedHeight(std::max(40, 3 + kindHeight + cameraLine->sizeHint().height() + 3));
            }
            texts->addWidget(kind);
            texts->addWidget(cameraLine);
            // The texts take the room the time leaves them.
            row->addLayout(texts, 1);
            row->addWidget(time);
            const auto entry = event.entryId;
            connect(button, &QPushButton::clicked, this, [this, entry] {
                if (entry) {
                    emit openCameraRequested(*entry);
                }
            });
            events->addWidget(button);
        }
        column->addLayout(events);
    }

    const QPixmap speaker =
        IconSet::pixmap(QStringLiteral("speaker-mute"), QSize(13, 13), accText, devicePixelRatioF());
    if (m_state.showMuteSection) {
        auto* mutes = new QVBoxLayout;
        mutes->setSpacing(6);
        mutes->addWidget(label(QStringLiteral("Stummgeschaltet"), m_content, 11, true, muted));
        for (const StatusPanelState::Mute& mute : m_state.mutes) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            auto* icon = new QLabel(m_content);
            icon->setPixmap(speaker);
            row->addWidget(icon);
            row->addWidget(label(mute.title, m_content, 12, true, fg));
            row->addWidget(label(mute.until, m_content, 11, false, muted));
            row->addStretch(1);
            auto* lift = new QPushButton(QStringLiteral("Aufheben"), m_content);
            lift->setFlat(true);
            lift->setCursor(Qt::PointingHandCursor);
            lift->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
                                    .arg(accText.name()));
            FocusRing::track(lift, linkRadius);
            const auto entry = mute.entryId;
            connect(lift, &QPushButton::clicked, this, [this, entry] { emit liftMuteRequested(entry); });
            row->addWidget(lift);
            mutes->addLayout(row);
        }
        column->addLayout(mutes);
    }

    // The menu's cameras, when there is no tray for the menu.
    if (!m_state.cameras.isEmpty()) {
        auto* cameras = new QVBoxLayout;
        cameras->setSpacing(2);
        cameras->addWidget(label(QStringLiteral("Kameras"), m_content, 11, true, muted));
        for (const StatusMenuModel::CameraEntry& camera : m_state.cameras) {
            auto* button = new StatusPanelRow(m_content);
            button->setFixedHeight(24);
            button->setEnabled(camera.enabled);
            FocusRing::track(button, StatusPanelRow::radius);
            button->setAccessibleName(camera.title);
            auto* row = new QHBoxLayout(button);
            row->setContentsMargins(4, 0, 4, 0);
            row->addWidget(label(camera.title, button, 12, false, camera.enabled ? fg : muted));
            row->addStretch(1);
            const QUuid entry = camera.entryId;
            connect(button, &QPushButton::clicked, this, [this, entry] { emit openCameraRequested(entry); });
            cameras->addWidget(button);
        }
        column->addLayout(cameras);
    }

    // The mute-all buttons, 6 points below their label.
    auto* muteAll = new QVBoxLayout;
    muteAll->setSpacing(6);
    muteAll->addWidget(label(QStringLiteral("Alle Kameras stummschalten"), m_content, 11, true, muted));
    auto* muteButtons = new QHBoxLayout;
    muteButtons->setSpacing(6);
    // The kit's soft buttons: semibold accent text on the soft accent,
    // drawn at 0.7 while pressed and 0.45 when disabled.
    const auto faded = [](QColor colour, qreal opacity) {
        colour.setAlphaF(colour.alphaF() * opacity);
        return colour.name(QColor::HexArgb);
    };
    const QColor softGround = Theme::color(Tokens::accSoft, dark);
    const QColor softText = Theme::color(Tokens::accText, dark);
    const QString soft =
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %7px; padding: 6px 10px;"
                       " font-size: 12px; font-weight: 600; }"
                       "QPushButton:pressed { background: %3; color: %4; }"
                       "QPushButton:disabled { background: %5; color: %6; }")
            .arg(softGround.name(QColor::HexArgb), softText.name(QColor::HexArgb), faded(softGround, 0.7),
                 faded(softText, 0.7), faded(softGround, 0.45), faded(softText, 0.45),
                 QString::number(int(softRadius)));
    for (const bool longDuration : {false, true}) {
        auto* button = new QPushButton(longDuration ? m_state.muteLongLabel : m_state.muteShortLabel, m_content);
        button->setIcon(QIcon(speaker));
        button->setStyleSheet(soft);
        FocusRing::track(button, softRadius);
        connect(button, &QPushButton::clicked, this, [this, longDuration] { emit muteAllRequested(longDuration); });
        muteButtons->addWidget(button);
    }
    muteButtons->addStretch(1);
    muteAll->addLayout(muteButtons);
    column->addLayout(muteAll);

    auto* divider = new QWidget(m_content);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(Theme::color(Tokens::mainBorder, dark).name()));
    column->addWidget(divider);

    // The version block, 6 points apart.
    auto* version = new QVBoxLayout;
    version->setSpacing(6);
    version->addWidget(label(m_state.version, m_content, 11, false, muted));
    if (m_state.updateTitle && m_state.updateEnabled) {
        auto* update = new QPushButton(*m_state.updateTitle, m_content);
        update->setStyleSheet(soft);
        FocusRing::track(update, softRadius);
        connect(update, &QPushButton::clicked, this, &StatusPanel::installUpdateRequested);
        version->addWidget(update, 0, Qt::AlignLeft);
    } else if (m_state.updateTitle) {
        // Nothing to press: a line that says why, wrapped inside the card
        // (as a button it was wider than the panel and cut at both ends).
        QLabel* line = label(withEllipsisKeptOnItsLine(*m_state.updateTitle), m_content, 11, false, muted);
        line->setObjectName(QStringLiteral("updateLine"));
        line->setWordWrap(true);
        version->addWidget(line);
    }
    column->addLayout(version);

    struct Footer {
        QString title;
        QString shortcut;
        void (StatusPanel::*signal)();
    };
    QList<Footer> footers{
        {QStringLiteral("Einstellungen …"), QStringLiteral("Strg+,"), &StatusPanel::openSettingsRequested},
        {QStringLiteral("Hilfe"), QString(), &StatusPanel::openHelpRequested},
        {QStringLiteral("Beenden"), QStringLiteral("Strg+Q"), &StatusPanel::quitRequested},
    };
    if (m_state.showsSetup) {
        footers.prepend({QStringLiteral("Einrichtung …"), QString(), &StatusPanel::openOnboardingRequested});
    }
    for (const Footer& footer : std::as_const(footers)) {
        auto* button = new StatusPanelRow(m_content);
        button->setFixedHeight(24);
        button->setAccessibleName(footer.title);
        FocusRing::track(button, StatusPanelRow::radius);
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(4, 0, 4, 0);
        row->addWidget(label(footer.title, button, 12, false, fg));
        row->addStretch(1);
        if (!footer.shortcut.isEmpty()) {
            row->addWidget(label(footer.shortcut, button, 12, false, muted));
        }
        const auto signal = footer.signal;
        connect(button, &QPushButton::clicked, this, [this, signal] { emit(this->*signal)(); });
        column->addWidget(button);
    }
    if (m_state.showsReopenHint) {
        auto* hint = label(reopenHint.toString(), m_content, 11, false, muted);
        hint->setObjectName(QStringLiteral("reopenHint"));
        // In line with the entries above it.
        hint->setContentsMargins(4, 0, 4, 0);
        hint->setWordWrap(true);
        column->addWidget(hint);
    }
    m_content->show();
    if (rowFocused) {
        const QList<QAbstractButton*> stops = tabStops(m_content);
        QAbstractButton* heir = nullptr;
        for (QAbstractButton* button : stops) {
            if (!focusedRow.isEmpty() && buttonName(button) == focusedRow) {
                heir = button;
                break;
            }
        }
        if (heir == nullptr && focusedPlace >= 0 && !stops.isEmpty()) {
            heir = stops.at(std::min(focusedPlace, stops.size() - 1));
        }
        if (heir != nullptr) {
            heir->setFocus(ringShown ? Qt::TabFocusReason : Qt::OtherFocusReason);
        }
    }
    adjustSize();
    update();
}

QStringList StatusPanel::visibleTexts() const
{
    QStringList texts;
    if (m_content == nullptr) {
        return texts;
    }
    for (const QObject* child : m_content->findChildren<QObject*>()) {
        if (const auto* l = qobject_cast<const QLabel*>(child); l != nullptr && !l->text().isEmpty()) {
            // As a person reads it: a space that only keeps words together
            // is a space.
            texts.append(QString(l->text()).replace(QChar(0x00A0), QLatin1Char(' ')));
        } else if (const auto* b = qobject_cast<const QPushButton*>(child); b != nullptr && !b->text().isEmpty()) {
            texts.append(b->text());
        }
    }
    return texts;
}
