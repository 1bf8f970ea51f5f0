#include "Views/Settings/Appearance/PopupLayoutOption.h"

#include "Views/Kit/FocusRing.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/KitPainter.h"
#include "Views/Kit/SelectedState.h"
#include "Views/Kit/ThemeResolver.h"
#include "Views/Settings/Appearance/PopupLayoutPreview.h"

#include "Views/Common/Tokens.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// Room around the preview for the widest ring.
constexpr qreal ringRoom = 3.0;
constexpr qreal gap = 8.0;
constexpr qreal radioSide = 15.0;

QColor mix(const QColor& from, const QColor& to, qreal f)
{
    return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * f),
                            static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * f),
                            static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * f),
                            static_cast<float>(from.alphaF() + (to.alphaF() - from.alphaF()) * f));
}

} // namespace

PopupLayoutOption::PopupLayoutOption(PopupLayoutMode mode, Binding<PopupLayoutMode> selection, QDateTime start,
                                     bool mirrored, QWidget* parent)
    : QAbstractButton(parent)
    , m_mode(mode)
    , m_selection(std::move(selection))
    , m_preview(new PopupLayoutPreview(mode, mirrored, std::move(start), std::nullopt, this))
    , m_title(new KitLabel(PopupLayoutModes::label(mode), 13, Tokens::fg, QFont::DemiBold, this))
    , m_description(new KitLabel(description(mode), 11, Tokens::muted, QFont::Normal, this))
    , m_fraction(isSelected() ? 1.0 : 0.0)
{
    m_description->setWrapping(true);
    m_description->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // Clicks anywhere on the card are the card's.
    m_preview->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_description->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setCursor(Qt::ArrowCursor);
    SelectedState::mark(this, isSelected());
    setAccessibleName(QStringLiteral("Popup-Layout ") + PopupLayoutModes::label(mode));
    setAccessibleDescription(description(mode));
    setCheckable(false);
    FocusRing::track(this, 10);

    m_animation.setDuration(150);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_fraction = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The write may rebuild the page and take the card with it: it runs
        // on a copy of the binding, and the card is looked at again only
        // while it is still there.
        const QPointer<PopupLayoutOption> alive(this);
        const Binding<PopupLayoutMode> binding = m_selection;
        binding.set(m_mode);
        if (alive) {
            refresh();
        }
    });
}

QString PopupLayoutOption::description(PopupLayoutMode mode)
{
    return mode == PopupLayoutMode::miniature
               ? QStringLiteral("Kleine Vorschau am Bildschirmrand, wird groß, wenn die Maus darauf bleibt.")
               : QStringLiteral("Popups öffnen sofort in ihrer vollen Größe.");
}

void PopupLayoutOption::setMirrored(bool mirrored)
{
    m_preview->setMirrored(mirrored);
}

void PopupLayoutOption::refresh()
{
    SelectedState::mark(this, isSelected());
    const qreal target = isSelected() ? 1.0 : 0.0;
    if (m_animation.state() == QAbstractAnimation::Running && m_animation.endValue().toReal() == target) {
        return;
    }
    if (m_animation.state() != QAbstractAnimation::Running && m_fraction == target) {
        return;
    }
    m_animation.stop();
    m_animation.setStartValue(m_fraction);
    m_animation.setEndValue(target);
    m_animation.start();
}

qreal PopupLayoutOption::ringWidth() const
{
    return 1.0 + 1.5 * m_fraction;
}

qreal PopupLayoutOption::radioWidth() const
{
    return 1.5 + 3.0 * m_fraction;
}

QColor PopupLayoutOption::ringColour() const
{
    return mix(ThemeResolver::color(Tokens::border, this), ThemeResolver::color(Tokens::accent, this), m_fraction);
}

QColor PopupLayoutOption::radioColour() const
{
    return mix(ThemeResolver::color(Tokens::chipBorder, this), ThemeResolver::color(Tokens::accent, this), m_fraction);
}

QSize PopupLayoutOption::sizeHint() const
{
    return {240, heightForWidth(240)};
}

int PopupLayoutOption::heightForWidth(int width) const
{
    const qreal previewWidth = std::max<qreal>(0.0, width - 2 * ringRoom);
    const qreal previewHeight = previewWidth / 1.6;
    const int textWidth = std::max(1, static_cast<int>(width - ringRoom - radioSide - gap));
    const int descriptionHeight = m_description->heightForWidth(textWidth);
    const qreal text = m_title->sizeHint().height() + std::max(descriptionHeight, m_description->sizeHint().height());
    return static_cast<int>(std::ceil(2 * ringRoom + previewHeight + gap + std::max(text, radioSide + 1)));
}

void PopupLayoutOption::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // The preview's height follows the width the row gives the card; the
    // row learns the card's height from its minimum.
    const int needed = heightForWidth(width());
    if (minimumHeight() != needed) {
        setMinimumHeight(needed);
    }
    place();
}

void PopupLayoutOption::place()
{
    const qreal previewWidth = std::max<qreal>(0.0, width() - 2 * ringRoom);
    const int previewHeight = static_cast<int>(std::lround(previewWidth / 1.6));
    m_preview->setGeometry(static_cast<int>(ringRoom), static_cast<int>(ringRoom),
                           static_cast<int>(std::lround(previewWidth)), previewHeight);
    const int textX = static_cast<int>(ringRoom + radioSide + gap);
    const int textWidth = std::max(1, width() - textX);
    const int top = static_cast<int>(2 * ringRoom + previewHeight + gap);
    const int titleHeight = m_title->sizeHint().height();
    m_title->setGeometry(textX, top, textWidth, titleHeight);
    const int descriptionHeight =
        std::max(m_description->heightForWidth(textWidth), m_description->sizeHint().height());
    m_description->setGeometry(textX, top + titleHeight, textWidth, descriptionHeight);
}

QRectF PopupLayoutOption::radioRect() const
{
    const qreal top = m_preview->geometry().bottom() + 1 + ringRoom + gap + 1.0;
    return {ringRoom, top, radioSide, radioSide};
}

void PopupLayoutOption::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(KitPainter::opacity(isEnabled(), isDown()));

    // The ring lies just outside the preview's picture.
    const qreal w = ringWidth();
    const QRectF picture = m_preview->sceneRect().translated(m_preview->pos());
    KitPainter::strokeInner(painter, picture.adjusted(-w, -w, w, w), 8.0 + w, ringColour(), w);

    const QRectF radio = radioRect();
    KitPainter::strokeInner(painter, radio, radioSide / 2.0, radioColour(), radioWidth());
}
