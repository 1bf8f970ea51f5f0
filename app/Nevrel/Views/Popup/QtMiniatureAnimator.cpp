#include "Views/Popup/QtMiniatureAnimator.h"

#include "Views/Popup/MiniatureIndicator.h"
#include "Views/Popup/MiniatureWindow.h"

#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

namespace {

Rect blend(const Rect& from, const Rect& to, double t)
{
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return Rect(mix(from.minX(), to.minX()), mix(from.minY(), to.minY()), mix(from.width(), to.width()),
                mix(from.height(), to.height()));
}

} // namespace

QtMiniatureAnimator::QtMiniatureAnimator(QObject* parent)
    : QObject(parent)
{
}

QtMiniatureAnimator::~QtMiniatureAnimator()
{
    for (auto& [window, running] : m_running) {
        if (QVariantAnimation* animation = running.animation.data()) {
            animation->disconnect(this);
            animation->stop();
            animation->deleteLater();
        }
    }
}

bool QtMiniatureAnimator::isRunning(const MiniatureWindow& window) const
{
    return m_running.count(&window) != 0;
}

void QtMiniatureAnimator::animate(MiniatureWindow& window, MiniatureIndicator& panel, const Rect& windowTarget,
                                  const Rect& panelTarget, double durationSeconds, const QEasingCurve& curve,
                                  std::function<void()> completion)
{
    stop(window);
    const Rect windowFrom = window.frame();
    const Rect panelFrom = panel.frame();
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(int(std::lround(durationSeconds * 1000.0)));
    animation->setEasingCurve(curve);
    MiniatureWindow* target = &window;
    MiniatureIndicator* targetPanel = &panel;
    connect(animation, &QVariantAnimation::valueChanged, this, [=](const QVariant& value) {
        const double t = value.toDouble();
        target->setFrame(blend(windowFrom, windowTarget, t));
        targetPanel->setFrame(blend(panelFrom, panelTarget, t));
    });
    connect(animation, &QVariantAnimation::finished, this, [this, target, windowTarget, panelTarget, targetPanel] {
        target->setFrame(windowTarget);
        targetPanel->setFrame(panelTarget);
        finish(target);
    });
    m_running[&window] = Running{animation, std::move(completion)};
    animation->start();
}

void QtMiniatureAnimator::stop(MiniatureWindow& window)
{
    if (!isRunning(window))
        return;
    if (QVariantAnimation* animation = m_running.at(&window).animation.data()) {
        animation->disconnect(this);
        animation->stop();
    }
    finish(&window);
}

void QtMiniatureAnimator::finish(MiniatureWindow* window)
{
    const auto found = m_running.find(window);
    if (found == m_running.end())
        return;
    Running running = std::move(found->second);
    m_running.erase(found);
    if (QVariantAnimation* animation = running.animation.data())
        animation->deleteLater();
    if (running.completion)
        QTimer::singleShot(0, this, std::move(running.completion));
}
