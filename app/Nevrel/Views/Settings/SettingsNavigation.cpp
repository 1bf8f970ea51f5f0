#include "Views/Settings/SettingsNavigation.h"

SettingsNavigation::SettingsNavigation(QObject* parent)
    : QObject(parent)
{
}

void SettingsNavigation::setTab(SettingsTab tab)
{
    m_tab = tab;
    emit tabChanged(tab);
}

void SettingsNavigation::setSelectedEntry(const std::optional<QUuid>& entry)
{
    m_selectedEntry = entry;
    emit selectedEntryChanged(entry);
}
