#include "Views/Settings/Cameras/CameraSidebarRow.h"

#include "Views/Kit/FocusRing.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/SelectedState.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Settings/Cameras/CameraThumbnail.h"

#include "Views/Common/Tokens.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

CameraSidebarRow::CameraSidebarRow(QWidget* parent)
    : QAbstractButton(parent)
    , m_thumbnail(new CameraThumbnail(6))
    , m_name(new KitLabel(QString(), 12, Tokens::fg, QFont::DemiBold))
    , m_state(new KitLabel(QString(), 10, Tokens::fg))
{
    setCursor(Qt::PointingHandCursor);
    SelectedState::mark(this, false);
    FocusRing::track(this, 7);
    // As wide as the sidebar, never wider: long texts end in "…" instead of
    // running out of sight.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(8);
    CameraThumbnail* thumbnail = m_thumbnail;
    thumbnail->setFixedSize(34, 22);
    layout->addWidget(thumbnail);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(m_name);
    texts->addWidget(m_state);
    layout->addLayout(texts, 1);
    // Long names and states end in "…" within the sidebar; the tool tip
    // holds them whole.
    m_name->setElideTail(true);
    m_state->setElideTail(true);
    for (QWidget* child :
         {static_cast<QWidget*>(thumbnail), static_cast<QWidget*>(m_name), static_cast<QWidget*>(m_state)}) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const auto colour = [this](const QWidget* label) {
        const QColor base = m_selected ? QColor(Qt::white) : ThemeResolver::color(Tokens::fg, label);
        return base;
    };
    m_name->setColourSource(colour);
    m_state->setColourSource([colour](const QWidget* label) {
        QColor c = colour(label);
        c.setAlphaF(c.alphaF() * 0.85);
        return c;
    });
}

void CameraSidebarRow::show(const QString& name, const QString& state, bool selected)
{
    m_name->setText(name);
    m_state->setText(state);
    m_selected = selected;
    SelectedState::mark(this, selected);
    setAccessibleName(name);
    setToolTip(state.isEmpty() ? name : name + QLatin1Char('\n') + state);
    setAccessibleDescription(state);
    update();
    m_name->update();
    m_state->update();
}

QString CameraSidebarRow::nameText() const
{
    return m_name->text();
}

QString CameraSidebarRow::stateText() const
{
    return m_state->text();
}

QSize CameraSidebarRow::sizeHint() const
{
    return layout()->sizeHint();
}

void CameraSidebarRow::paintEvent(QPaintEvent*)
{
    if (!m_selected) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(path, ThemeResolver::color(Tokens::accent, this));
}
