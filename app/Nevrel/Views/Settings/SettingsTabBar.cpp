#include "Views/Settings/SettingsTabBar.h"

#include "Views/Kit/RovingFocus.h"
#include "Views/Settings/SettingsNavigation.h"
#include "Views/Settings/SettingsTabButton.h"

#include <QHBoxLayout>

SettingsTabBar::SettingsTabBar(SettingsNavigation& navigation, QWidget* parent)
    : QWidget(parent)
    , m_navigation(navigation)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 8);
    row->setSpacing(4);
    row->addStretch(1);
    for (SettingsTab tab : SettingsTabs::allCases) {
        auto* button = new SettingsTabButton(tab, this);
        connect(button, &QAbstractButton::clicked, this, [this, tab] {
            if (m_navigation.tab() != tab) {
                m_navigation.setTab(tab);
            }
        });
        m_buttons.append(button);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    QList<QAbstractButton*> buttons(m_buttons.cbegin(), m_buttons.cend());
    m_keys = new RovingFocus(
        buttons,
        [this] {
            for (int i = 0; i < m_buttons.size(); ++i) {
                if (m_buttons[i]->tab() == m_navigation.tab()) {
                    return i;
                }
            }
            return -1;
        },
        RovingFocus::Return::presses, this);
    connect(&m_navigation, &SettingsNavigation::tabChanged, this, &SettingsTabBar::showSelection);
    showSelection(m_navigation.tab());
}

SettingsTabButton* SettingsTabBar::button(SettingsTab tab) const
{
    for (SettingsTabButton* candidate : m_buttons) {
        if (candidate->tab() == tab) {
            return candidate;
        }
    }
    return nullptr;
}

void SettingsTabBar::showSelection(SettingsTab tab)
{
    for (SettingsTabButton* candidate : m_buttons) {
        candidate->setSelected(candidate->tab() == tab);
    }
    m_keys->refresh();
}
