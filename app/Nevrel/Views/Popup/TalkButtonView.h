#pragma once

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <functional>

// The push-to-talk button of a popup: talking lasts while the mouse button
// is held. A press ends at the first of: the release (Qt's implicit mouse
// grab delivers it even outside the popup), the button hiding or losing
// the grab, a 0.25 s poll finding the mouse button up, or `release()` from
// the popup. `onRelease` therefore runs exactly once per press. Full layout
// (icon, title and hint) or compact (a 40 px circle with the icon); a
// change asked for while held is applied on release.
class TalkButtonView : public QWidget {
    Q_OBJECT

public:
    static constexpr int buttonHeight = 40;
    static constexpr int compactWidth = 40;
    static constexpr int pollMs = 250;
    static inline const QString hint = QStringLiteral("Gedrückt halten zum Sprechen");

    explicit TalkButtonView(QWidget* parent = nullptr);

    void update(const QString& title, bool busy);
    // Applies `requestedCompact` when it differs from the shown layout.
    void applyCompact();
    void release();

    bool isHeld() const { return m_held; }
    bool isCompact() const { return m_appliedCompact; }
    int fullWidth() const { return m_fullWidth; }
    QString title() const { return m_label->text(); }
    bool isBusy() const { return m_busy; }
    qreal shownOpacity() const { return m_opacity->opacity(); }
    // Replaces the mouse-button poll's source, for tests.
    void setButtonsProbe(std::function<Qt::MouseButtons()> probe) { m_buttons = std::move(probe); }

    QSize sizeHint() const override;

    bool requestedCompact = false;
    std::function<void()> onPress;
    std::function<void()> onRelease;
    std::function<void()> onAccessibilityPress;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void layoutContent();

    QLabel* m_icon;
    QLabel* m_label;
    QLabel* m_hintLabel;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    int m_fullWidth = 0;
    bool m_held = false;
    bool m_busy = false;
    bool m_appliedCompact = false;
    QTimer m_holdPoll;
    std::function<Qt::MouseButtons()> m_buttons;
};
