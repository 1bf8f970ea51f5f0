/*
 * Shows the outcome of a webhook test as an icon and a wrapping text on a tinted, rounded box.
 * setState keeps the state and derives text, visibility and colours from it; paintEvent reads the
 * same state for the fill, so both follow one source. A state without a result text hides the
 * whole widget, and the orange branch therefore shows just for states that have one.
 */
#include "Views/Settings/Cameras/WebhookTestResult.h"

#include "Views/Kit/KitLabel.h"
#include "Views/Kit/KitPainter.h"
#include "Views/Kit/TemplateIcon.h"
#include "Views/Kit/ThemeResolver.h"

#include "Views/Common/Tokens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

WebhookTestResult::WebhookTestResult(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(6);
    m_icon = new QLabel;
    m_icon->setFixedSize(13, 13);
    m_text = new KitLabel(QString(), 12);
    m_text->setWrapping(true);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    setHidden(true);
}

void WebhookTestResult::setState(const WebhookTestState& state)
{
    m_state = state;
    const auto text = state.resultText();
    m_text->setText(text.value_or(QString()));
    setHidden(!text.has_value());
    applyColours();
    update();
}

QString WebhookTestResult::text() const
{
    return m_text->text();
}

void WebhookTestResult::applyColours()
{
    const bool ok = m_state.phase() == WebhookTestState::Phase::succeeded;
    // The hidden icon gives up its place in the row, so a failure text starts at the left margin.
    m_icon->setVisible(ok);
    if (ok) {
        m_text->setColour(Tokens::ok);
        m_icon->setPixmap(TemplateIcons::pixmap(TemplateIcon::check, 13, ThemeResolver::color(Tokens::ok, this),
                                                devicePixelRatioF()));
    } else {
        m_text->setColourSource([](const QWidget* w) { return ThemeResolver::systemOrange(w); });
    }
}

void WebhookTestResult::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor fill;
    if (m_state.phase() == WebhookTestState::Phase::succeeded) {
        fill = ThemeResolver::color(Tokens::okBg, this);
    } else {
        fill = ThemeResolver::systemOrange(this);
        // Orange at 12 percent opacity, so the sheet's background shows through and the text in
        // full orange stays readable on it.
        fill.setAlphaF(0.12F);
    }
    KitPainter::fillRounded(painter, rect(), 7, fill);
}

void WebhookTestResult::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The check mark is a pixmap with its colour already painted in, so a theme change needs a new
    // one.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        applyColours();
    }
}
