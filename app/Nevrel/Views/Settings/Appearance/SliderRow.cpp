/*
 * Lays out a title, a slider and a value text in one row and ties them to a binding. A move of the
 * slider writes to the binding, and refresh() then reads it back and updates slider and text, so
 * the binding stays the source of what is shown. tint() keeps the slider's highlight in the
 * theme's accent colour.
 */
#include "Views/Settings/Appearance/SliderRow.h"

#include "Views/Kit/FocusRing.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/ThemeResolver.h"

#include "Views/Common/Tokens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QSignalBlocker>

SliderRow::SliderRow(const QString& title, Binding<double> value, double minimum, double maximum, double step,
                     Text text, QWidget* parent)
    : QWidget(parent)
    , m_binding(std::move(value))
    , m_step(step)
    , m_text(std::move(text))
    , m_title(new KitLabel(title, 13))
    , m_slider(new SteppedSlider(minimum, maximum, step))
    , m_value(new KitLabel(QString(), 12, Tokens::muted))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);

    m_title->setFixedWidth(170);
    m_title->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    row->addWidget(m_title, 0, Qt::AlignVCenter);

    // The slider counts in steps, so it can only stop on one.
    m_slider->setTracking(true);
    m_slider->setAccessibleName(title);
    m_slider->setAttribute(Qt::WA_MacSmallSize);
    FocusRing::track(m_slider, FocusRing::pill);
    row->addWidget(m_slider, 1, Qt::AlignVCenter);

    QFont digits = ThemeResolver::font(12);
    digits.setStyleHint(QFont::Monospace);
    m_value->setFont(digits);
    m_value->setFixedWidth(52);
    m_value->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    row->addWidget(m_value, 0, Qt::AlignVCenter);

    // Tracking makes this run during a drag too, so the binding follows the handle before it is
    // released.
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        m_binding.set(m_slider->numberAt(position));
        refresh();
    });
    tint();
    refresh();
}

void SliderRow::refresh()
{
    const double stored = m_binding.get();
    const int position = m_slider->positionOf(stored);
    // A handle being dragged is left alone, so that refreshing doesn't pull it away from the user.
    if (m_slider->value() != position && !m_slider->isSliderDown()) {
        // Without the blocker, setValue() would call the handler above and write the step's number
        // over a stored value that lies between steps.
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(position);
    }
    const QString text = m_text(stored);
    m_value->setText(text);
    m_slider->showNumber(stored, text);
}

void SliderRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new parent can bring other colours, just as a palette change can.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
        tint();
    }
}

void SliderRow::tint()
{
    const QColor accent = ThemeResolver::color(Tokens::accent, this);
    QPalette palette = m_slider->palette();
    if (palette.color(QPalette::Highlight) != accent) {
        palette.setColor(QPalette::Highlight, accent);
        m_slider->setPalette(palette);
    }
}
