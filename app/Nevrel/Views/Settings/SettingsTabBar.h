#pragma once

#include "Views/Settings/SettingsTab.h"

#include <QList>
#include <QWidget>

class RovingFocus;
class SettingsNavigation;
class SettingsTabButton;

// The row of tab buttons, centred, 4 apart, 2 above and 8 below; a click
// sets the navigation's tab. From the keyboard it is one Tab stop, the
// selected tab: the arrow keys select the neighbouring tab, Space and
// Return the focused one.
class SettingsTabBar : public QWidget {
    Q_OBJECT
public:
    explicit SettingsTabBar(SettingsNavigation& navigation, QWidget* parent = nullptr);

    const QList<SettingsTabButton*>& buttons() const { return m_buttons; }
    SettingsTabButton* button(SettingsTab tab) const;

private:
    void showSelection(SettingsTab tab);

    SettingsNavigation& m_navigation;
    QList<SettingsTabButton*> m_buttons;
    RovingFocus* m_keys = nullptr;
};
