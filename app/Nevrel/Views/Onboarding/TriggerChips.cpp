#include "Views/Onboarding/TriggerChips.h"

#include "Views/Onboarding/FlowLayout.h"
#include "Views/Settings/Kit/ThemeResolver.h"

#include "AppCore/Tokens.h"

#include <QPainter>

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
    auto* layout = new FlowLayout(8, 8, this);
    const TriggerKindSet current = m_selection.get();
    for (TriggerKind kind : TriggerKinds::displayOrder()) {
        if (!camera.enabledTriggers.contains(kind))
            continue;
        auto* chip = new Chip(TriggerKinds::chipLabel(kind), this);
        chip->setObjectName(TriggerKinds::rawValue(kind));
        chip->setChecked(current.contains(kind));
        connect(chip, &QAbstractButton::toggled, this, [this, kind](bool on) {
            TriggerKindSet next = m_selection.get();
            if (on)
                next.insert(kind);
            else
                next.remove(kind);
            m_selection.set(next);
        });
        layout->addWidget(chip);
    }
}

QAbstractButton* TriggerChips::chip(TriggerKind kind) const
{
    return findChild<QAbstractButton*>(TriggerKinds::rawValue(kind));
}
