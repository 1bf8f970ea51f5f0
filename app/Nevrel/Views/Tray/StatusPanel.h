#pragma once

#include "Services/Shell/StatusPanelState.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;
class QWindow;
class ButtonPressMonitor;

// The tray's drop-down panel: a frameless window that closes on a click
// outside it, on Escape or when it loses focus. It takes neither the pointer
// nor the keyboard from the desktop: a click outside still reaches what is
// under it. It shows a StatusPanelState and reports the user's choices as
// signals.
//
// Once it has the keyboard, Tab walks its rows and buttons, each with its
// focus ring, and Space or Return presses the one with the focus.
//
// With a compositor its corners are rounded and see-through; without one
// a see-through pixel would show black, so the panel is an opaque square.
class StatusPanel : public QWidget {
    Q_OBJECT
public:
    // `presses`, when given, tells of presses anywhere on the desktop and
    // must outlive the panel.
    explicit StatusPanel(bool roundedCorners = true, ButtonPressMonitor* presses = nullptr, QWidget* parent = nullptr);
    ~StatusPanel() override;

    bool hasRoundedCorners() const { return m_rounded; }
    static constexpr double cornerRadius = 14;
    // The corners of the soft buttons and of the text buttons ("Aufheben"),
    // which their focus rings follow.
    static constexpr double softRadius = 7;
    static constexpr double linkRadius = 4;
    // Shown without a tray icon: how to open the panel again.
    static constexpr QStringView reopenHint =
        u"Kein Symbol im Infobereich: Starte Nevrel einfach noch einmal, dann öffnet sich diese Übersicht wieder.";

    void setState(const StatusPanelState& state);
    const StatusPanelState& state() const { return m_state; }

    // Texts of the visible labels and buttons, in order, as they read (for
    // tests).
    QStringList visibleTexts() const;

signals:
    void openCameraRequested(const QUuid& entryId);
    void liftMuteRequested(const std::optional<QUuid>& entryId);
    void muteAllRequested(bool longDuration);
    void installUpdateRequested();
    void openOnboardingRequested();
    void openSettingsRequested();
    void openHelpRequested();
    void quitRequested();
    void closed();
    // The content grew or shrank.
    void resized();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void closeOnPressOutside();
    void followFocus(QWindow* focus);

    StatusPanelState m_state;
    QWidget* m_content = nullptr;
    // The content before the last rebuild, hidden; see rebuild().
    QPointer<QWidget> m_retired;
    bool m_rounded = true;
    bool m_focused = false;
    // Presses anywhere on the X display; none on other platforms.
    ButtonPressMonitor* m_presses = nullptr;
};
