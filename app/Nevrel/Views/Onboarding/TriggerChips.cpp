/*
 * Lays out one checkable chip per trigger kind the camera has enabled and writes each toggle back
 * through the selection binding. The constructor splits the kinds into detections and line kinds
 * and builds a wrapping flow for each group, styled by one set of measures picked from the size.
 * The chips hold only their own checked state; the selection itself lives behind the binding.
 */
#include "Views/Onboarding/TriggerChips.h"

#include "Views/Kit/FocusRing.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Onboarding/FlowLayout.h"

#include "Views/Common/Tokens.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

// Every measure of the chips, per size.
struct ChipMeasures {
    int stackSpacing;
    int flowSpacing;
    // Passed to the flows as their leading setting; it also aligns the caption left instead of
    // centring it.
    bool leading;
    int textSize;
    // Padding when on; when off it is one point less on each side, which the
    // one-point outline makes up.
    int paddingV;
    int paddingH;
    int captionSize;
    ThemeColor offFill;
};

// The values are matched to the fields of ChipMeasures by position. Most are plain ints, so
// reordering the fields without these lists would still compile and mix up the measures.
ChipMeasures measures(TriggerChips::Size size)
{
    if (size == TriggerChips::Size::small)
        return {7, 6, true, 12, 4, 11, 11, Tokens::chipOff};
    return {10, 8, false, 13, 7, 14, 12, Tokens::mainChipOff};
}

class Chip : public QAbstractButton {
public:
    Chip(const QString& title, const ChipMeasures& look, QWidget* parent)
        : QAbstractButton(parent)
        , m_look(look)
    {
        setText(title);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        FocusRing::track(this, FocusRing::pill);
        setFont(ThemeResolver::font(m_look.textSize, QFont::DemiBold));
    }

    QSize sizeHint() const override
    {
        // Measured in the wider, semibold text so a chip keeps its size when
        // it turns on or off.
        const QFontMetrics metrics(ThemeResolver::font(m_look.textSize, QFont::DemiBold));
        // The padding counts on both sides: a small chip is 22 pixels wider and 8 higher than its
        // text, a regular one 28 and 14.
        return {metrics.horizontalAdvance(text()) + 2 * m_look.paddingH, metrics.height() + 2 * m_look.paddingV};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the middle of the one-pixel outline on pixel centres, so it
        // stays sharp and inside the widget. A chip 30 pixels high gives a box of 29 and, with
        // half of that as the radius, fully round ends.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool on = isChecked();
        painter.setPen(QPen(ThemeResolver::color(on ? Tokens::accent : Tokens::chipBorder, this), 1));
        painter.setBrush(ThemeResolver::color(on ? Tokens::accent : m_look.offFill, this));
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.setFont(ThemeResolver::font(m_look.textSize, on ? QFont::DemiBold : QFont::Normal));
        painter.setPen(on ? QColor(Qt::white) : ThemeResolver::color(Tokens::fg, this));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    ChipMeasures m_look;
};

} // namespace

TriggerChips::TriggerChips(const ProtectCamera& camera, Binding<TriggerKindSet> selection, Size size, QWidget* parent)
    : QWidget(parent)
    , m_selection(std::move(selection))
{
    // Detections in the first flow; the line kinds, whose chips read like
    // the detections above them, under their caption in a second one.
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    const ChipMeasures look = measures(size);
    stack->setSpacing(look.stackSpacing);
    const TriggerKindSet current = m_selection.get();
    // Captures locals by reference, which holds because it runs only inside this constructor; the
    // toggle handler below outlives it and so captures just `this` and the kind.
    auto addFlow = [this, stack, &current, &look](const QList<TriggerKind>& kinds) {
        auto* flow = new FlowLayout(look.flowSpacing, look.flowSpacing);
        flow->setLeading(look.leading);
        stack->addLayout(flow);
        for (TriggerKind kind : kinds) {
            auto* chip = new Chip(TriggerKinds::chipLabel(kind), look, this);
            // The raw value is the key by which chip() finds this button again.
            chip->setObjectName(TriggerKinds::rawValue(kind));
            chip->setAccessibleName(TriggerKinds::label(kind));
            // Set before the connection below, so that showing the initial state does not write to
            // the binding.
            chip->setChecked(current.contains(kind));
            connect(chip, &QAbstractButton::toggled, this, [this, kind](bool on) {
                // Reads the selection afresh instead of using the set from construction, which
                // would drop the changes made by other chips since then.
                TriggerKindSet next = m_selection.get();
                if (on)
                    next.insert(kind);
                else
                    next.remove(kind);
                m_selection.set(next);
            });
            flow->addWidget(chip);
        }
    };
    const auto [detections, lines] = TriggerKinds::chips(camera.enabledTriggers);
    addFlow(detections);
    // A camera without line kinds gets neither the caption nor a second flow.
    if (!lines.isEmpty()) {
        auto* caption = new KitLabel(QStringLiteral("Linie überquert – nur wenn in Protect Linien eingerichtet sind:"),
                                     look.captionSize, Tokens::muted, QFont::Normal, this);
        caption->setAlignment(look.leading ? Qt::AlignLeft : Qt::AlignHCenter);
        caption->setWrapping(true);
        stack->addWidget(caption);
        addFlow(lines);
    }
}

QAbstractButton* TriggerChips::chip(TriggerKind kind) const
{
    return findChild<QAbstractButton*>(TriggerKinds::rawValue(kind));
}
