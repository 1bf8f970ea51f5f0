#include "Views/Popup/MiniatureCard.h"

#include "Platform/DesktopWindow.h"
#include "Views/Popup/PopupRingView.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QRegion>
#include <QVariantAnimation>
#include <QWidget>
#include <QWindow>

namespace {

constexpr int fadeInMs = 180;
constexpr int slideMs = 300;
// One step of the animation clock (60 per second).
constexpr int animationStepMs = 16;

} // namespace

MiniatureCard::MiniatureCard(QWidget& window, DesktopWindow& desktop, bool rounded)
    : m_window(window)
    , m_desktop(desktop)
    , m_rounded(rounded)
{
    m_card = new QWidget(&window);
    m_card->setObjectName(QStringLiteral("card"));
    m_card->setGeometry(window.rect());
}

MiniatureCard::~MiniatureCard() = default;

void MiniatureCard::setFoldingLayers(QWidget* controls, QWidget* hints)
{
    m_controls = controls;
    m_hints = hints;
}

void MiniatureCard::setCompact(bool compact, bool animated)
{
    m_compact = compact;
    if (m_fadeAnimation)
        m_fadeAnimation->stop();
    if (compact) {
        m_controls->hide();
        m_hints->hide();
        m_controls->setGraphicsEffect(nullptr);
        m_hints->setGraphicsEffect(nullptr);
    } else {
        m_controls->show();
        m_hints->show();
        if (animated) {
            m_controlsOpacity = new QGraphicsOpacityEffect(m_controls);
            m_hintsOpacity = new QGraphicsOpacityEffect(m_hints);
            m_controlsOpacity->setOpacity(0);
            m_hintsOpacity->setOpacity(0);
            m_controls->setGraphicsEffect(m_controlsOpacity);
            m_hints->setGraphicsEffect(m_hintsOpacity);
            auto* fade = new QVariantAnimation(this);
            fade->setStartValue(0.0);
            fade->setEndValue(1.0);
            fade->setDuration(fadeInMs);
            fade->setEasingCurve(QEasingCurve::InOutQuad);
            connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
                if (m_controlsOpacity != nullptr)
                    m_controlsOpacity->setOpacity(value.toDouble());
                if (m_hintsOpacity != nullptr)
                    m_hintsOpacity->setOpacity(value.toDouble());
            });
            connect(fade, &QVariantAnimation::finished, this, [this] {
                // Fully shown: drop the effects, they cost a render pass.
                m_controls->setGraphicsEffect(nullptr);
                m_hints->setGraphicsEffect(nullptr);
                m_controlsOpacity = nullptr;
                m_hintsOpacity = nullptr;
            });
            m_fadeAnimation = fade;
            fade->start(QAbstractAnimation::DeleteWhenStopped);
        } else {
            m_controls->setGraphicsEffect(nullptr);
            m_hints->setGraphicsEffect(nullptr);
        }
    }
    if (compact || !animated) {
        m_controlsOpacity = nullptr;
        m_hintsOpacity = nullptr;
    }
    if (onCompactChanged)
        onCompactChanged(compact);
}

void MiniatureCard::prepareSlide(PopupAnchor::Horizontal side, const QRect& screenFrame, bool outside)
{
    const SlideGeometry& slide = m_slide.prepare(QRectF(m_window.geometry()), side, QRectF(screenFrame));
    if (m_slideAnimation) {
        m_slideAnimation->stop();
        m_slideAnimation->deleteLater();
    }
    m_window.setGeometry(slide.window.toRect());
    m_card->setGeometry(m_slide.cardRect(outside).toRect());
    updateShape();
}

void MiniatureCard::updateShape()
{
    // What the window shows: the card while it slides in its widened
    // window, else all of it (empty: no shape).
    const QRegion shown = m_slide.isSliding() ? QRegion(m_card->geometry()) : QRegion();
    // Without a compositor the widened window would be an opaque strip.
    if (!m_rounded) {
        if (shown.isEmpty())
            m_window.clearMask();
        else
            m_window.setMask(shown);
    }
    // The pointer reaches exactly what is shown, also after the window
    // grew or shrank (an expanded miniature).
    if (!m_ignoresMouse && m_window.windowHandle() != nullptr)
        m_desktop.setInputShape(m_window.windowHandle(), shown);
}

void MiniatureCard::setIgnoresMouseEvents(bool ignores)
{
    m_ignoresMouse = ignores;
    m_window.setAttribute(Qt::WA_TransparentForMouseEvents, ignores);
    if (QWindow* handle = m_window.windowHandle())
        handle->setFlag(Qt::WindowTransparentForInput, ignores);
    // Taking the pointer again leaves an input area of the window's size at
    // this moment behind; the shape replaces it.
    updateShape();
}

void MiniatureCard::slideCard(bool in, const QEasingCurve& curve, bool animated, std::function<void()> completion)
{
    if (!m_slide.isSliding()) {
        if (completion)
            completion();
        return;
    }
    const QPointF target = m_slide.target(in);
    const int token = m_slide.token();
    auto wrapped = [self = QPointer<MiniatureCard>(this), token, in, completion = std::move(completion)] {
        MiniatureCard* card = self.data();
        if (card == nullptr || !card->m_slide.isNewest(token))
            return;
        if (in && card->m_slide.isSliding())
            card->settleSlide();
        if (completion)
            completion();
    };
    if (!animated) {
        m_card->move(target.toPoint());
        updateShape();
        wrapped();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(QPointF(m_card->pos()));
    animation->setEndValue(target);
    animation->setDuration(slideMs);
    animation->setEasingCurve(curve);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_card->move(value.toPointF().toPoint());
        updateShape();
        m_window.update();
    });
    connect(animation, &QVariantAnimation::finished, this, wrapped);
    m_slideAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    // At its start value a card sliding in still lies wholly outside; the
    // first step that brings it (and its first picture) in goes out now,
    // not at the animation clock's next tick.
    if (in)
        animation->setCurrentTime(animationStepMs);
}

void MiniatureCard::settleSlide()
{
    const std::optional<QRectF> base = m_slide.settle();
    if (!base)
        return;
    m_window.setGeometry(base->toRect());
    m_card->setGeometry(m_window.rect());
    updateShape();
    m_window.update();
}

void MiniatureCard::windowResized()
{
    if (!m_slide.isSliding())
        m_card->setGeometry(m_window.rect());
}

void MiniatureCard::paintSlideShadow(QPainter& painter) const
{
    if (!m_slide.isSliding() || !m_rounded)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF card = QRectF(m_card->geometry()).translated(0, 3);
    constexpr int steps = 8;
    for (int step = steps; step >= 1; --step) {
        painter.setBrush(QColor(0, 0, 0, int(0.35 * 255 / steps)));
        painter.drawRoundedRect(card.adjusted(-step, -step, step, step), PopupRingView::cornerRadius + step,
                                PopupRingView::cornerRadius + step);
    }
}
