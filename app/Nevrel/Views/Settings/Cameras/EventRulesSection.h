#pragma once

#include "Views/Kit/Binding.h"
#include "Views/Settings/Cameras/EventRuleEditorSheet.h"
#include "Views/Settings/Cameras/RecordListSection.h"

#include "Models/Announcement.h"
#include "Models/WebhookMapping.h"

#include "DurududOzo/ProtectCamera.h"

#include <QSet>

#include <functional>
#include <optional>

class KitButton;
class MenuRunner;
class KitLabel;

// "Ereignisse": the entry's event rules, one row each (kind, summary,
// "Ändern"), the rule editor and the note that rules also run without a
// popup. A saved or deleted rule is written through the entry binding at
// once.
class EventRulesSection : public RecordListSection {
    Q_OBJECT
public:
    struct Sources {
        Binding<WebhookMapping> entry;
        // The entry's camera as the console lists it; none while unlisted.
        std::function<std::optional<ProtectCamera>()> camera;
        std::function<QList<Announcement>()> sounds;
        std::function<bool()> canPlaySound;
        WebhookEditorSheet::Tester tester;
        // Whether the keychain refused the token of the rule with this id.
        std::function<bool(const QUuid&)> tokenRefused;
    };

    // The editor's menus drop through `menus`, which must outlive the section.
    EventRulesSection(Sources sources, MenuRunner& menus, QWidget* parent = nullptr);

    void refresh();
    // "Regel hinzufügen …"
    void openNew();
    // "Ändern"
    void openEditor(const QUuid& ruleId);
    EventRuleEditorSheet* sheet() const { return qobject_cast<EventRuleEditorSheet*>(openSheet()); }

    struct Row {
        KitLabel* kind;
        KitLabel* summary;
        KitButton* edit;
        // "Der Schlüsselbund hat den Token nicht angenommen."; none while
        // the token is stored.
        KitLabel* tokenRefused;
    };
    const QList<Row>& rows() const { return m_rows; }

private:
    void open(const EventRule& rule, bool isNew);
    QList<Announcement> sounds() const;
    std::optional<ProtectCamera> camera() const;
    QSet<QUuid> refusedTokens(const WebhookMapping& entry) const;

    Sources m_sources;
    MenuRunner& m_menus;
    QList<Row> m_rows;
    QList<EventRule> m_shown;
    QList<Announcement> m_shownSounds;
    QSet<QUuid> m_shownRefused;
    bool m_built = false;
};
