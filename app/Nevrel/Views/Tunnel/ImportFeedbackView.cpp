#include "Views/Tunnel/ImportFeedbackView.h"

#include "Views/Kit/KitLabel.h"
#include "Views/Kit/TemplateIcon.h"
#include "Views/Kit/ThemeResolver.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {

class CheckMark : public QWidget {
public:
    explicit CheckMark(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(14, 14);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawPixmap(0, 0,
                           TemplateIcons::pixmap(TemplateIcon::check, 14, ThemeResolver::color(Tokens::ok, this),
                                                 devicePixelRatioF()));
    }
};

} // namespace

ImportFeedbackView::ImportFeedbackView(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_check = new CheckMark(this);
    row->addWidget(m_check, 0, Qt::AlignVCenter);
    m_label = new KitLabel(QString(), 12, Tokens::ok, QFont::Normal, this);
    m_label->setElideMiddle(true);
    m_label->setObjectName(QStringLiteral("feedback"));
    row->addWidget(m_label, 1);
    setFeedback(m_feedback);
}

void ImportFeedbackView::setFeedback(const ImportFeedback& feedback)
{
    m_feedback = feedback;
    const bool success = feedback.isSuccessLine();
    m_check->setVisible(success);
    if (success)
        m_label->setColour(Tokens::ok);
    else
        m_label->setColourSource(&ThemeResolver::systemOrange);
    m_label->setText(feedback.line());
    // Escaped, so an endpoint from the file is never read as markup.
    setToolTip(QStringLiteral("<qt>") + feedback.toolTip().toHtmlEscaped() + QStringLiteral("</qt>"));
    setAccessibleName(feedback.line());
    // A screen reader reads the tool tip as the line's hint: the same text,
    // without the markup that keeps it from wrapping.
    setAccessibleDescription(feedback.toolTip());
}
