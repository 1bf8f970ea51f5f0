#pragma once

#include "Models/Announcement.h"
#include "Views/Kit/Binding.h"
#include "Views/Settings/Cameras/CameraPageServices.h"

#include <QPointer>
#include <QScrollArea>
#include <QUuid>

class CameraAdvancedSection;
class EventRulesSection;
class PopupButtonsSection;
class CamerasTabModel;
class CardToggleRow;
class DisclosureButton;
class HotkeyRecorder;
class KitButton;
class KitLabel;
class MenuRunner;
class SettingsDialogs;
class TokenSegmented;
class TriggerChips;
class QPropertyAnimation;
class QVBoxLayout;

// The right-hand side of the cameras page for one entry: name and camera
// line, trigger kinds, the options card (hotkey, chime, zoom, sound,
// quality), and at the bottom "Erweitert" with the advanced options and
// the removal. Built afresh for every selected entry; edits go through the
// tab model, which replaces the entry and writes the settings at once.
class CameraDetailPage : public QScrollArea {
    Q_OBJECT
public:
    CameraDetailPage(CamerasTabModel& model, QUuid entryId, const CameraPageServices& services,
                     SettingsDialogs& dialogs, MenuRunner& menus, QWidget* parent = nullptr);

    void refresh();
    // Asks, then removes the entry.
    void confirmRemoval();

    struct Parts {
        KitLabel* title;
        KitLabel* subtitle;
        KitLabel* triggerHint;
        HotkeyRecorder* hotkey;
        CardToggleRow* chime;
        CardToggleRow* zoom;
        CardToggleRow* sound;
        TokenSegmented* quality;
        DisclosureButton* advancedButton;
        KitButton* removeButton;
    };
    const Parts& parts() const { return m_parts; }
    TriggerChips* triggers() const { return m_triggers; }
    CameraAdvancedSection* advanced() const { return m_advanced; }
    PopupButtonsSection* buttons() const { return m_buttons; }
    // Only for an entry with a console camera.
    EventRulesSection* rules() const { return m_rules; }
    void setAdvancedExpanded(bool expanded);

private:
    WebhookMapping current() const;
    // Under the hotkey: a clash with another camera, else what keeps the
    // hotkey from working; empty when neither.
    QString hotkeyMessage(const WebhookMapping& entry) const;
    void edit(const std::function<void(WebhookMapping&)>& change);
    void rebuildTriggers();
    // Moves the page to `value`, easing out over 0.2 s unless the desktop
    // asks for less motion.
    void scrollTo(int value);
    void syncRulesSection();
    QList<Announcement> announcements() const;

    CamerasTabModel& m_model;
    QUuid m_id;
    const CameraPageServices& m_services;
    SettingsDialogs& m_dialogs;
    MenuRunner& m_menus;
    // The entry as last seen, shown while the page outlives it for a moment.
    mutable WebhookMapping m_lastSeen;
    Binding<WebhookMapping> m_binding;
    Parts m_parts{};
    QWidget* m_triggerBox = nullptr;
    TriggerChips* m_triggers = nullptr;
    std::optional<TriggerKindSet> m_offered;
    bool m_advancedExpanded = false;
    QVBoxLayout* m_column = nullptr;
    CameraAdvancedSection* m_advanced = nullptr;
    PopupButtonsSection* m_buttons = nullptr;
    QVBoxLayout* m_rulesHolder = nullptr;
    EventRulesSection* m_rules = nullptr;
    QPointer<QPropertyAnimation> m_scroll;
};
