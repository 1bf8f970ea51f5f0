#pragma once

#include "Views/Popup/MiniatureAnimator.h"

#include <QObject>
#include <QPointer>

#include <map>

class QVariantAnimation;

// Moves a miniature window and its panel with one QVariantAnimation per
// window, interpolating both frames from where they stand.
class QtMiniatureAnimator
    : public QObject
    , public MiniatureAnimator {
    Q_OBJECT

public:
    explicit QtMiniatureAnimator(QObject* parent = nullptr);
    ~QtMiniatureAnimator() override;

    void animate(MiniatureWindow& window, MiniatureIndicator& panel, const Rect& windowTarget, const Rect& panelTarget,
                 double durationSeconds, const QEasingCurve& curve, std::function<void()> completion) override;
    void stop(MiniatureWindow& window) override;

    bool isRunning(const MiniatureWindow& window) const;

private:
    struct Running {
        QPointer<QVariantAnimation> animation;
        std::function<void()> completion;
    };

    // Ends the record of `window` and runs its completion from the event loop.
    void finish(MiniatureWindow* window);

    std::map<const MiniatureWindow*, Running> m_running;
};
