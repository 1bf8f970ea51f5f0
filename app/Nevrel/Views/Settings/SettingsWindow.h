#pragma once

#include "Views/Settings/SettingsTab.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;
class SettingsNavigation;
class SettingsTabBar;

// The settings window: a fixed 760 x 540 window in `Tokens.win` with the
// tab bar on a `Tokens.bar` header, a divider, and the page of the current
// tab filling the rest (content at the top). Switching tabs discards the
// previous page with its local state and builds the new one; the window
// title follows the tab. Closing only hides the window.
//
// Desktop window managers draw their own title bar, so the content starts
// below it and needs no room of its own for the window buttons.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int windowWidth = 760;
    static constexpr int windowHeight = 540;

    // Builds the page of a tab; the window owns what it returns.
    using PageFactory = std::function<QWidget*(SettingsTab tab)>;

    SettingsWindow(SettingsNavigation& navigation, PageFactory pages, QWidget* parent = nullptr);

    SettingsTabBar* tabBar() const { return m_tabBar; }
    QWidget* page() const { return m_page; }

signals:
    // Ctrl+Q, "Beenden" of the status panel, pressed while this window is
    // in front.
    void quitRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Return on the focused button presses it, as Space does and as a
    // dialog's focused push button takes it.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showTab(SettingsTab tab);

    SettingsNavigation& m_navigation;
    PageFactory m_pages;
    SettingsTabBar* m_tabBar;
    QVBoxLayout* m_pageSlot;
    QPointer<QWidget> m_page;
    SettingsTab m_shownTab = SettingsTab::general;
};
