#include "Views/Kit/TokenSegmented.h"

#include "Views/Kit/FocusRing.h"
#include "Views/Kit/KitAccessibility.h"
#include "Views/Kit/KitPainter.h"
#include "Views/Kit/SegmentedAccessible.h"
#include "Views/Kit/SelectedState.h"
#include "Views/Kit/ThemeResolver.h"

#include "Views/Common/Tokens.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <utility>

TokenSegmented::TokenSegmented(Binding<QVariant> selection, QList<Option> options, std::optional<qreal> width,
                               QWidget* parent)
    : QWidget(parent)
    , m_selection(std::move(selection))
    , m_options(std::move(options))
    , m_width(width)
{
    KitAccessibility::install();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::track(this, 7);
    refresh();
}

void TokenSegmented::refresh()
{
    const std::optional<int> selected = selectedIndex();
    setAccessibleDescription(selected ? m_options[*selected].title : QString());
    if (selected != m_announced && QAccessible::isActive() && isVisible()) {
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(this);
        for (const std::optional<int>& index : {m_announced, selected}) {
            if (QAccessibleInterface* segment = index && control ? control->child(*index) : nullptr) {
                SelectedState::tellChanged(segment);
            }
        }
        if (hasFocus()) {
            announceFocus();
        }
    }
    m_announced = selected;
    update();
}

void TokenSegmented::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Qt tells of the control itself once this returns: the segment comes
    // after it.
    QTimer::singleShot(0, this, [this] {
        if (hasFocus()) {
            announceFocus();
        }
    });
}

void TokenSegmented::announceFocus()
{
    if (!QAccessible::isActive()) {
        return;
    }
    auto* control = static_cast<SegmentedAccessible*>(QAccessible::queryAccessibleInterface(this));
    if (QAccessibleInterface* segment = control ? control->child(control->focusedSegment()) : nullptr) {
        QAccessibleEvent event(segment, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

std::optional<int> TokenSegmented::selectedIndex() const
{
    const QVariant current = m_selection.get();
    for (int i = 0; i < m_options.size(); ++i) {
        if (m_options[i].value == current) {
            return i;
        }
    }
    return std::nullopt;
}

qreal TokenSegmented::naturalWidth(int index) const
{
    const QFontMetricsF metrics(ThemeResolver::font(12, QFont::DemiBold));
    return std::ceil(metrics.horizontalAdvance(m_options[index].title)) + 24;
}

QList<QRectF> TokenSegmented::segmentRects() const
{
    QList<QRectF> rects;
    const qreal height = this->height() - 4;
    qreal x = 2;
    for (int i = 0; i < m_options.size(); ++i) {
        const qreal w = m_width ? *m_width / m_options.size() : naturalWidth(i);
        rects.append(QRectF(x, 2, w, height));
        x += w;
    }
    return rects;
}

QSize TokenSegmented::sizeHint() const
{
    qreal inner = 0;
    if (m_width) {
        inner = *m_width;
    } else {
        for (int i = 0; i < m_options.size(); ++i) {
            inner += naturalWidth(i);
        }
    }
    const QFontMetricsF metrics(ThemeResolver::font(12));
    return {static_cast<int>(std::ceil(inner + 4)), static_cast<int>(std::ceil(metrics.height() + 6 + 4))};
}

void TokenSegmented::choose(int index)
{
    if (index < 0 || index >= m_options.size()) {
        return;
    }
    // The owner may rebuild its page when it learns the choice and take
    // this control with it: the write runs on a copy of the binding, and
    // the control is looked at again only while it is still there.
    const QPointer<TokenSegmented> alive(this);
    const Binding<QVariant> selection = m_selection;
    selection.set(m_options[index].value);
    if (alive) {
        refresh();
    }
}

void TokenSegmented::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    const bool dark = ThemeResolver::isDark(this);
    KitPainter::fillRounded(painter, rect(), 7, ThemeResolver::toQColor(Tokens::segBg.resolved(dark)));
    const auto selected = selectedIndex();
    const QList<QRectF> rects = segmentRects();
    for (int i = 0; i < rects.size(); ++i) {
        const bool on = selected == i;
        if (on) {
            KitPainter::fillRounded(painter, rects[i].translated(0, 1), 5,
                                    ThemeResolver::toQColor(Tokens::segShadow.resolved(dark)));
            KitPainter::fillRounded(painter, rects[i], 5, ThemeResolver::toQColor(Tokens::segOn.resolved(dark)));
        }
        painter.setFont(ThemeResolver::font(12, on ? QFont::DemiBold : QFont::Normal));
        painter.setPen(ThemeResolver::toQColor((on ? Tokens::fg : Tokens::muted).resolved(dark)));
        painter.drawText(rects[i], Qt::AlignCenter | Qt::TextSingleLine, m_options[i].title);
    }
}

void TokenSegmented::mousePressEvent(QMouseEvent* event)
{
    m_pressed = -1;
    const QList<QRectF> rects = segmentRects();
    for (int i = 0; i < rects.size(); ++i) {
        if (rects[i].contains(event->position())) {
            m_pressed = i;
        }
    }
}

void TokenSegmented::mouseReleaseEvent(QMouseEvent* event)
{
    const QList<QRectF> rects = segmentRects();
    const int pressed = std::exchange(m_pressed, -1);
    if (pressed >= 0 && pressed < rects.size() && rects[pressed].contains(event->position())) {
        choose(pressed);
    }
}

void TokenSegmented::keyPressEvent(QKeyEvent* event)
{
    if (m_options.isEmpty() || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    const std::optional<int> selected = selectedIndex();
    const int last = static_cast<int>(m_options.size()) - 1;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        event->accept();
        if (!selected) {
            choose(last);
        } else if (*selected > 0) {
            choose(*selected - 1);
        }
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
        event->accept();
        if (!selected) {
            choose(0);
        } else if (*selected < last) {
            choose(*selected + 1);
        }
        return;
    case Qt::Key_Space:
        event->accept();
        if (!event->isAutoRepeat()) {
            choose(selected.value_or(0));
        }
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
}
