/*
 * Shows the help as a list of topics beside a heading and a scrolled page. A change of row and a
 * call of select() end in the same place: the topic is stored, the page is built anew from
 * HelpContent, and the colours are applied. Some colours come from the style sheet, while the step
 * badges and tip icons receive theirs when they are built. A change between light and dark
 * therefore has to rebuild the page as well as the style sheet.
 */
#include "Views/Help/HelpView.h"

#include "Views/Common/IconSet.h"
#include "Views/Common/Theme.h"
#include "Views/Common/Tokens.h"
#include "Views/Kit/FocusRing.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// The round accent badge with a step's number.
class StepBadge : public QWidget {
public:
    StepBadge(int number, QColor fill, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_number(number)
        , m_fill(std::move(fill))
    {
        // As wide as the icon label in tipBlock(), so the texts of steps and tips begin at the
        // same distance from the left.
        setFixedSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawEllipse(rect());
        QFont font = this->font();
        font.setBold(true);
        painter.setFont(font);
        // The circle was drawn without a pen; the number needs one, or it would not appear.
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QString::number(m_number));
    }

private:
    int m_number;
    QColor m_fill;
};

// The format is set before the text, so that angle brackets in a licence text show as typed and
// are not read as rich text.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    return label;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    // The QFrame#divider rule in applyColours() finds the line by this name.
    line->setObjectName(QStringLiteral("divider"));
    return line;
}

} // namespace

HelpView::HelpView(Environment environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
{
    setMinimumSize(640, 480);
    // A subclass of QWidget needs this attribute for its background to be painted from a style
    // sheet.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_sidebar = new QListWidget(this);
    m_sidebar->setMinimumWidth(160);
    m_sidebar->setMaximumWidth(220);
    m_sidebar->setFixedWidth(180);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setIconSize(QSize(18, 18));
    // Rows follow allTopics, while select() uses the enum value as the row. Both orders have to
    // stay alike: setup is 0 and about is 3 in each.
    for (HelpTopic topic : HelpContent::allTopics) {
        auto* item = new QListWidgetItem(HelpContent::title(topic), m_sidebar);
        // Kept so that applyColours() can find the icon name for this entry again.
        item->setData(Qt::UserRole, int(topic));
        item->setSizeHint(QSize(0, 32));
    }
    layout->addWidget(m_sidebar);

    auto* detail = new QWidget(this);
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    m_header = new QWidget(detail);
    m_header->setAutoFillBackground(true);
    auto* headerLayout = new QVBoxLayout(m_header);
    headerLayout->setContentsMargins(24, 20, 24, 12);
    headerLayout->setSpacing(4);
    m_title = plainLabel(QString(), m_header);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.9);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_subtitle = plainLabel(QString(), m_header);
    headerLayout->addWidget(m_title);
    headerLayout->addWidget(m_subtitle);
    detailLayout->addWidget(m_header);
    detailLayout->addWidget(divider(detail));
    m_scroll = new QScrollArea(detail);
    // The page takes the width of the view, so its labels wrap to fit when the window changes
    // size.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // With the bar always there, short and long topics wrap at the same width.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The list of topics and the text take the keys (arrows choose a topic,
    // scroll the text); a ring shows which of them has them.
    FocusRing::track(m_sidebar, 0);
    FocusRing::track(m_scroll, 0);
    detailLayout->addWidget(m_scroll, 1);
    layout->addWidget(detail, 1);

    // The list reports row -1 when no entry is current; the page then stays as it is.
    connect(m_sidebar, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < int(std::size(HelpContent::allTopics))) {
            select(HelpContent::allTopics[row]);
        }
    });
    // Comes after the connection, so the first row goes through select() as a click would, and
    // after the heading and scroll area, which that path fills.
    m_sidebar->setCurrentRow(0);
    rebuildBody();
    applyColours();
}

// Moves the list first and lets its signal call back, so list and page stay together. With row 0
// current, select(HelpTopic::tips) sets row 1 and returns; the handler calls select() again, the
// row now matches, and the page is built.
void HelpView::select(HelpTopic topic)
{
    const int row = int(topic);
    if (m_sidebar->currentRow() != row) {
        m_sidebar->setCurrentRow(row);
        return; // the row change comes back here
    }
    // Choosing the shown topic again keeps the page and its scroll position. The null test lets
    // the first page be built even if m_selection already holds the topic.
    if (m_selection == topic && m_body != nullptr) {
        return;
    }
    m_selection = topic;
    rebuildBody();
    applyColours();
}

// Replacing the page also takes the reader back to its top, since QScrollArea resets its bars for
// a new widget.
void HelpView::setDark(bool dark)
{
    m_environment.dark = dark;
    rebuildBody();
    applyColours();
}

QWidget* HelpView::stepBlock(int number, const HelpBlock& block)
{
    return markedBlock(new StepBadge(number, Theme::color(Tokens::accent, m_environment.dark)), block);
}

QWidget* HelpView::tipBlock(const HelpBlock& block)
{
    auto* icon = new QLabel;
    icon->setFixedWidth(24);
    // The device pixel ratio of this widget keeps the icon sharp. An unknown name leaves an empty
    // label, still 24 pixels wide.
    icon->setPixmap(IconSet::pixmap(block.icon, QSize(20, 20), Theme::color(Tokens::accent, m_environment.dark),
                                    devicePixelRatioF()));
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return markedBlock(icon, block);
}

// Takes over mark, which comes without a parent: adding it to the layout makes the row its parent.
// The row itself has none until rebuildBody() adds it to the page.
QWidget* HelpView::markedBlock(QWidget* mark, const HelpBlock& block)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(mark, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = plainLabel(block.title, row);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* text = plainLabel(block.text, row);
    // Selects the muted colour in the style sheet; the title keeps the normal one.
    text->setObjectName(QStringLiteral("secondary"));
    texts->addWidget(title);
    texts->addWidget(text);
    layout->addLayout(texts, 1);
    return row;
}

// Builds the new page completely before it replaces the old one, and refreshes the heading from
// the same m_selection, so the two match.
void HelpView::rebuildBody()
{
    m_title->setText(HelpContent::title(m_selection));
    m_subtitle->setText(HelpContent::subtitle(m_selection));
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("body"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    switch (m_selection) {
    case HelpTopic::setup: {
        int number = 1;
        for (const HelpBlock& step : HelpContent::setupSteps(m_environment.facts)) {
            // Counting while adding leaves no gap when a step depends on the installation: six
            // steps are numbered 1 to 6.
            layout->addWidget(stepBlock(number++, step));
        }
        break;
    }
    case HelpTopic::tips:
        for (const HelpBlock& tip : HelpContent::tips(m_environment.facts)) {
            layout->addWidget(tipBlock(tip));
        }
        break;
    case HelpTopic::troubleshooting:
        layout->addWidget(plainLabel(HelpContent::troubleshootingIntro(m_environment.facts), body));
        for (const HelpBlock& tip : HelpContent::troubleshootingTips(m_environment.facts)) {
            layout->addWidget(tipBlock(tip));
        }
        break;
    case HelpTopic::about: {
        auto* headline = plainLabel(HelpContent::aboutHeadline(m_environment.shortVersion), body);
        QFont bold = headline->font();
        bold.setBold(true);
        headline->setFont(bold);
        layout->addWidget(headline);
        for (const QString& paragraph : HelpContent::aboutParagraphs(m_environment.facts)) {
            layout->addWidget(plainLabel(paragraph, body));
        }
        if (!m_environment.sourceMirrorUrl.isEmpty()) {
            auto* mirror = new QPushButton(QStringLiteral("Quellcode-Spiegel öffnen …"), body);
            mirror->setFlat(true);
            mirror->setObjectName(QStringLiteral("link"));
            connect(mirror, &QPushButton::clicked, this, [this] {
                // The callback may be unset; a click then does nothing.
                if (m_environment.openAddress) {
                    m_environment.openAddress(m_environment.sourceMirrorUrl);
                }
            });
            layout->addWidget(mirror, 0, Qt::AlignLeft);
        }
        // The notices come with the speech program; without them there is
        // nothing to open.
        if (m_environment.onnxruntimeNotices) {
            auto* onnx = new QPushButton(QStringLiteral("Hinweise zu onnxruntime öffnen …"), body);
            onnx->setFlat(true);
            onnx->setObjectName(QStringLiteral("link"));
            connect(onnx, &QPushButton::clicked, this, [this] {
                if (m_environment.openOnnxruntimeNotices) {
                    m_environment.openOnnxruntimeNotices();
                }
            });
            layout->addWidget(onnx, 0, Qt::AlignLeft);
        }
        // A callback that is not set and one that returns nothing end alike, with missingNotices
        // in place of the licence texts.
        const QString notices = m_environment.licenseNotices ? m_environment.licenseNotices() : QString();
        auto* text = plainLabel(notices.isEmpty() ? HelpContent::missingNotices : notices, body);
        text->setObjectName(QStringLiteral("notices"));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont mono(QStringLiteral("monospace"));
        // Lets Qt choose another fixed-width font where no family of that name exists.
        mono.setStyleHint(QFont::Monospace);
        mono.setPointSizeF(text->font().pointSizeF() * 0.85);
        text->setFont(mono);
        layout->addWidget(text);
        break;
    }
    }
    // Takes up spare height, so that a short page stays at the top and its blocks are not pulled
    // apart.
    layout->addStretch(1);
    m_scroll->setWidget(body); // deletes the previous body
    // Has to follow setWidget() directly, because until here the member still names the page
    // deleted there.
    m_body = body;
}

// Sets one style sheet that covers the children too, then draws the sidebar icons anew, since a
// style sheet cannot tint a finished pixmap. The tokens used are opaque, so name() loses nothing.
void HelpView::applyColours()
{
    const bool dark = m_environment.dark;
    const QString fg = Theme::color(Tokens::fg, dark).name();
    const QString muted = Theme::color(Tokens::muted, dark).name();
    const QString win = Theme::color(Tokens::win, dark).name();
    const QString side = Theme::color(Tokens::side, dark).name();
    const QString border = Theme::color(Tokens::border, dark).name();
    const QString accent = Theme::color(Tokens::accent, dark).name();
    const QString accText = Theme::color(Tokens::accText, dark).name();
    const QString tabOn = Theme::color(Tokens::tabOn, dark).name();
    // The arguments fill %1 to %8 in their order, from fg as %1 to tabOn as %8. A colour inserted
    // in the middle shifts the numbers after it.
    setStyleSheet(QStringLiteral("HelpView { background: %3; }"
                                 "QWidget#body, QScrollArea, QScrollArea > QWidget > QWidget { background: %3; }"
                                 "QLabel { color: %1; }"
                                 "QLabel#secondary, QLabel#notices { color: %2; }"
                                 "QListWidget { background: %4; color: %1; border: none; border-right: 1px solid %5; "
                                 "padding: 6px; outline: 0; }"
                                 "QListWidget::item { padding: 4px 8px; border-radius: 6px; }"
                                 "QListWidget::item:selected { background: %8; color: %7; }"
                                 "QScrollBar:vertical { background: %3; width: 10px; margin: 2px; }"
                                 "QScrollBar::handle:vertical { background: %5; border-radius: 3px; min-height: 24px; }"
                                 "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                                 "QFrame#divider { color: %5; background: %5; max-height: 1px; border: none; }"
                                 "QPushButton#link { color: %6; border: none; text-align: left; padding: 0; }")
                      .arg(fg, muted, win, side, border, accent, accText, tabOn));
    m_header->setStyleSheet(QStringLiteral("background: %1;").arg(win));
    // The subtitle has no object name for the muted rule to match; its own style sheet takes
    // precedence over the general QLabel colour.
    m_subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    for (int row = 0; row < m_sidebar->count(); ++row) {
        QListWidgetItem* item = m_sidebar->item(row);
        const auto topic = HelpTopic(item->data(Qt::UserRole).toInt());
        item->setIcon(IconSet::icon(HelpContent::icon(topic), QSize(18, 18), Theme::color(Tokens::accent, dark),
                                    devicePixelRatioF()));
    }
}

// Collects the page's wording from its labels and buttons. Icon labels have no text and are
// skipped, and step numbers are missing because StepBadge paints them itself. The heading lies
// outside the page and is not included.
QStringList HelpView::bodyTexts() const
{
    QStringList texts;
    if (m_body == nullptr) {
        return texts;
    }
    for (const QObject* child : m_body->findChildren<QObject*>()) {
        if (const auto* label = qobject_cast<const QLabel*>(child); label != nullptr && !label->text().isEmpty()) {
            texts.append(label->text());
        } else if (const auto* button = qobject_cast<const QPushButton*>(child)) {
            texts.append(button->text());
        }
    }
    return texts;
}
