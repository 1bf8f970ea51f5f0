#include "Views/Help/WhatsNewView.h"

#include "Views/Common/IconSet.h"
#include "Views/Common/Theme.h"
#include "Views/Common/Tokens.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

QLabel* plainTextLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    return label;
}

} // namespace

QString WhatsNewView::subtitle(const WhatsNewInfo& info)
{
    return QStringLiteral("Die App wurde von Version ") + info.fromVersion + QStringLiteral(" auf Version ") +
           info.toVersion + QStringLiteral(" aktualisiert.");
}

WhatsNewView::WhatsNewView(const WhatsNewInfo& info, std::function<void()> onDismiss, bool dark, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("whatsNew"));
    setMinimumSize(480, 360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(24, 20, 24, 12);
    headerLayout->setSpacing(4);
    auto* title = plainTextLabel(QStringLiteral("Was ist neu"), header);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.9);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto* sub = plainTextLabel(subtitle(info), header);
    sub->setObjectName(QStringLiteral("secondary"));
    headerLayout->addWidget(title);
    headerLayout->addWidget(sub);
    layout->addWidget(header);

    const auto divider = [this] {
        auto* line = new QFrame(this);
        line->setObjectName(QStringLiteral("divider"));
        line->setFrameShape(QFrame::HLine);
        return line;
    };
    layout->addWidget(divider());

    // The changes, named by the heading: where the window opens with the
    // keyboard, so a reader says what it shows and the arrows scroll it.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("changes"));
    scroll->setAccessibleName(QStringLiteral("Was ist neu"));
    scroll->setAccessibleDescription(subtitle(info));
    scroll->setFocusPolicy(Qt::StrongFocus);
    m_changes = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("body"));
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(24, 24, 24, 24);
    bodyLayout->setSpacing(20);
    const QPixmap sparkle = IconSet::pixmap(QStringLiteral("sparkles"), QSize(16, 16),
                                            Theme::color(Tokens::accent, dark), devicePixelRatioF());
    for (const ChangelogEntry& entry : info.entries) {
        auto* block = new QVBoxLayout;
        block->setSpacing(10);
        auto* version = plainTextLabel(QStringLiteral("Version ") + entry.version, body);
        QFont bold = version->font();
        bold.setBold(true);
        version->setFont(bold);
        block->addWidget(version);
        for (const QString& item : entry.items) {
            auto* row = new QHBoxLayout;
            row->setSpacing(12);
            auto* icon = new QLabel(body);
            icon->setFixedWidth(24);
            icon->setPixmap(sparkle);
            icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            row->addWidget(icon, 0, Qt::AlignTop);
            auto* text = plainTextLabel(item, body);
            text->setObjectName(QStringLiteral("secondary"));
            row->addWidget(text, 1);
            block->addLayout(row);
        }
        bodyLayout->addLayout(block);
    }
    bodyLayout->addStretch(1);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);
    layout->addWidget(divider());

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->addStretch(1);
    m_button = new QPushButton(QStringLiteral("Alles klar"), this);
    m_button->setDefault(true);
    m_button->setAutoDefault(true);
    connect(m_button, &QPushButton::clicked, this, [onDismiss = std::move(onDismiss)] {
        if (onDismiss) {
            onDismiss();
        }
    });
    footer->addWidget(m_button);
    // Return presses the button, as in a dialog.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, m_button, &QPushButton::click);
    }
    layout->addLayout(footer);

    const QString fg = Theme::color(Tokens::fg, dark).name();
    const QString muted = Theme::color(Tokens::muted, dark).name();
    const QString win = Theme::color(Tokens::win, dark).name();
    const QString border = Theme::color(Tokens::border, dark).name();
    const QString accent = Theme::color(Tokens::accent, dark).name();
    setStyleSheet(
        QStringLiteral(
            "QWidget#whatsNew, QWidget#body, QScrollArea, QScrollArea > QWidget > QWidget { background: %3; }"
            "QLabel { color: %1; } QLabel#secondary { color: %2; }"
            "QScrollBar:vertical { background: %3; width: 10px; margin: 2px; }"
            "QScrollBar::handle:vertical { background: %4; border-radius: 3px; min-height: 24px; }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
            "QFrame#divider { color: %4; background: %4; max-height: 1px; border: none; }"
            "QPushButton { background: %5; color: white; border: none; border-radius: 6px; padding: 6px 16px; }")
            .arg(fg, muted, win, border, accent));
    setAttribute(Qt::WA_StyledBackground, true);
}
