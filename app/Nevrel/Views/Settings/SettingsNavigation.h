#pragma once

#include "Views/Settings/SettingsTab.h"

#include <QObject>
#include <QUuid>

#include <optional>

// Which tab the settings window shows and which camera entry the cameras
// tab has selected. One instance for the life of the process, owned by the
// settings window controller; both values survive closing the window.
class SettingsNavigation : public QObject {
    Q_OBJECT
public:
    explicit SettingsNavigation(QObject* parent = nullptr);

    SettingsTab tab() const { return m_tab; }
    // Announces every write, also of the tab already shown.
    void setTab(SettingsTab tab);
    const std::optional<QUuid>& selectedEntry() const { return m_selectedEntry; }
    void setSelectedEntry(const std::optional<QUuid>& entry);

signals:
    void tabChanged(SettingsTab tab);
    void selectedEntryChanged(const std::optional<QUuid>& entry);

private:
    SettingsTab m_tab = SettingsTab::general;
    std::optional<QUuid> m_selectedEntry;
};
