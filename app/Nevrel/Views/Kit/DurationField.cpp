#include "Views/Kit/DurationField.h"

#include "Views/Kit/FocusRing.h"
#include "Views/Kit/KitPainter.h"
#include "Views/Kit/MenuPresenter.h"
#include "Views/Kit/TemplateIcon.h"
#include "Views/Kit/ThemeResolver.h"

#include "Views/Common/Tokens.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace {

// The unit word and its chevron, 3 above and below and 8 at the sides.
class UnitButton : public QAbstractButton {
public:
    explicit UnitButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFont(ThemeResolver::font(12));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        FocusRing::track(this, 4);
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + 5 + 9 + 16)),
                static_cast<int>(std::ceil(metrics.height() + 6))};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setOpacity(KitPainter::opacity(isEnabled(), isDown()));
        const QColor colour = ThemeResolver::color(Tokens::fg, this);
        painter.setPen(colour);
        painter.setFont(font());
        const QRectF inner = QRectF(rect()).adjusted(8, 3, -8, -3);
        painter.drawText(inner.adjusted(0, 0, -14, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
        painter.drawPixmap(QPointF(inner.right() - 9, inner.center().y() - 4.5),
                           TemplateIcons::pixmap(TemplateIcon::chevronUpDown, 9, colour, devicePixelRatioF()));
    }
};

class Separator : public QWidget {
public:
    explicit Separator(QWidget* parent)
        : QWidget(parent)
    {
        setFixedWidth(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ThemeResolver::color(Tokens::chipBorder, this));
    }
};

} // namespace

DurationField::DurationField(MenuRunner& menus, Binding<MuteDuration> duration, const QString& accessibilityLabel,
                             QWidget* parent)
    : QWidget(parent)
    , m_menus(menus)
    , m_duration(std::move(duration))
    , m_number(new QLineEdit(this))
    , m_separator(new Separator(this))
    , m_unit(new UnitButton(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_number);
    row->addWidget(m_separator);
    row->addWidget(m_unit);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // The UI font draws its digits at one width, so numbers line up.
    QFont digits = ThemeResolver::font(12);
    m_number->setFont(digits);
    m_number->setFrame(false);
    m_number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_number->setFixedWidth(34);
    m_number->setTextMargins(6, 3, 6, 3);
    m_number->setAttribute(Qt::WA_TranslucentBackground);
    m_number->setAccessibleName(accessibilityLabel);
    m_number->installEventFilter(this);
    m_unit->setAccessibleName(accessibilityLabel + QStringLiteral(", Einheit"));

    connect(m_number, &QLineEdit::returnPressed, this, &DurationField::commit);
    connect(m_unit, &QAbstractButton::clicked, this, &DurationField::chooseUnit);
    showValue();
}

std::optional<MuteDuration> DurationField::committedValue(const QString& text, const MuteDuration& current)
{
    const auto parsed = MuteDuration::parseValue(text);
    if (!parsed) {
        return std::nullopt;
    }
    return current.withValue(std::clamp<qint64>(*parsed, MuteDuration::minimumValue, MuteDuration::maximumValue));
}

QString DurationField::text() const
{
    return m_number->text();
}

void DurationField::showValue()
{
    const MuteDuration current = m_duration.get();
    m_number->setText(QString::number(current.value()));
    const QString unit = MuteDuration::unitLabel(current.unit());
    m_unit->setText(unit);
    m_unit->setAccessibleDescription(unit);
    m_unit->updateGeometry();
}

void DurationField::refresh()
{
    const MuteDuration current = m_duration.get();
    m_unit->setText(MuteDuration::unitLabel(current.unit()));
    m_unit->setAccessibleDescription(m_unit->text());
    m_unit->updateGeometry();
    if (!m_number->hasFocus()) {
        m_number->setText(QString::number(current.value()));
    }
}

void DurationField::commit()
{
    if (const auto next = committedValue(m_number->text(), m_duration.get())) {
        m_duration.set(*next);
    }
    showValue();
}

void DurationField::chooseUnit()
{
    if (!m_unit->isVisible()) {
        return;
    }
    QStringList titles;
    std::optional<int> marked;
    const MuteDuration current = m_duration.get();
    for (size_t i = 0; i < MuteDuration::allUnits.size(); ++i) {
        titles.append(MuteDuration::unitLabel(MuteDuration::allUnits[i]));
        if (MuteDuration::allUnits[i] == current.unit()) {
            marked = static_cast<int>(i);
        }
    }
    const QPointer<DurationField> alive(this);
    MenuPresenter::popUp(m_menus, titles, marked, m_unit, [this, alive](int index) {
        const Binding<MuteDuration> duration = m_duration;
        const MuteDuration now = duration.get();
        duration.set(MuteDuration(now.value(), MuteDuration::allUnits[static_cast<size_t>(index)]));
        // The owner may rebuild its page on the write.
        if (!alive) {
            return;
        }
        // Typed digits stay as they are until their own commit.
        m_unit->setText(MuteDuration::unitLabel(m_duration.get().unit()));
        m_unit->updateGeometry();
    });
}

bool DurationField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_number && event->type() == QEvent::FocusOut) {
        commit();
    }
    if (watched == m_number && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void DurationField::hideEvent(QHideEvent* event)
{
    commit();
    QWidget::hideEvent(event);
}

void DurationField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    KitPainter::fieldBackground(painter, rect(), 6, ThemeResolver::isDark(this));
    // Typing the number shows on the field as in every text field.
    if (m_number->hasFocus()) {
        KitPainter::editingBorder(painter, rect(), 6, ThemeResolver::color(Tokens::accent, this));
    }
    const QColor text = ThemeResolver::color(Tokens::fg, this);
    if (m_number->palette().color(QPalette::Text) != text ||
        m_number->palette().color(QPalette::Base) != QColor(Qt::transparent)) {
        QPalette palette = m_number->palette();
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::Base, Qt::transparent);
        m_number->setPalette(palette);
    }
}
