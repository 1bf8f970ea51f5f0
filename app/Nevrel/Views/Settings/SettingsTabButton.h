#pragma once

#include "Views/Settings/SettingsTab.h"

#include <QAbstractButton>

// One button of the tab bar: the tab's 20-pt icon over its 11-pt label,
// `Tokens.accText` on a `Tokens.tabOn` rounded field when selected,
// `Tokens.muted` on nothing otherwise; at least 78 wide.
class SettingsTabButton : public QAbstractButton {
    Q_OBJECT
public:
    SettingsTabButton(SettingsTab tab, QWidget* parent = nullptr);

    SettingsTab tab() const { return m_tab; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsTab m_tab;
    bool m_selected = false;
};
