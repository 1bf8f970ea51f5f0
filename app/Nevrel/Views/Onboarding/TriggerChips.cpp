#include "Views/Onboarding/TriggerChips.h"

#include "Views/Onboarding/FlowLayout.h"
#include "Views/Settings/Kit/KitLabel.h"
#include "Views/Settings/Kit/ThemeResolver.h"

#include "AppCore/Tokens.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

class Chip : public QAbstractButton {
public:
    Chip(const QString& title, QWidget* parent) : QAbstractButton(parent)
    {
        setText(title);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFont(ThemeResolver::font(12, QFont::Medium));
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 24, metrics.height() + 12};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool on = isChecked();
        painter.setPen(QPen(ThemeResolver::color(on ? Tokens::accent : Tokens::chipBorder, this), 1));
        painter.setBrush(ThemeResolver::color(on ? Tokens::accent : Tokens::chipOff, this));
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.setPen(on ? QColor(Qt::white) : ThemeResolver::color(Tokens::fg, this));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

TriggerChips::TriggerChips(const ProtectCamera& camera, Binding<TriggerKindSet> selection, QWidget* parent)
    : QWidget(parent), m_selection(std::move(selection))
{
    // Detections in the first flow; the line kinds, whose chips read like
    // the detections above them, under their caption in a second one.
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    const TriggerKindSet current = m_selection.get();
    auto addFlow = [this, stack, &current](const QList<TriggerKind>& kinds) {
        auto* flow = new FlowLayout(8, 8);
        stack->addLayout(flow);
        for (TriggerKind kind : kinds) {
            auto* chip = new Chip(TriggerKinds::chipLabel(kind), this);
            chip->setObjectName(TriggerKinds::rawValue(kind));
            chip->setAccessibleName(TriggerKinds::label(kind));
            chip->setChecked(current.contains(kind));
            connect(chip, &QAbstractButton::toggled, this, [this, kind](bool on) {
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
    if (!lines.isEmpty()) {
        auto* caption = new KitLabel(QStringLiteral("Linie überquert – nur wenn in Protect Linien eingerichtet sind:"),
                                     12, Tokens::muted, QFont::Normal, this);
        caption->setAlignment(Qt::AlignHCenter);
        caption->setWrapping(true);
        stack->addWidget(caption);
        addFlow(lines);
    }
}

QAbstractButton* TriggerChips::chip(TriggerKind kind) const
{
    return findChild<QAbstractButton*>(TriggerKinds::rawValue(kind));
}
