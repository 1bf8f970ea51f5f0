#pragma once

#include "Views/Kit/Binding.h"
#include "Views/Settings/Cameras/ActionEditorSheet.h"
#include "Views/Settings/Cameras/RecordListSection.h"

#include "Models/Announcement.h"
#include "Models/WebhookMapping.h"

#include <QSet>

#include <functional>

class ActionBadge;
class KitButton;
class MenuRunner;
class KitLabel;

// "Buttons im Popup": the entry's popup buttons, one row each (title,
// badge, target, "Ändern"), and the button editor. A saved or deleted
// button is written through the entry binding at once.
class PopupButtonsSection : public RecordListSection {
    Q_OBJECT
public:
    struct Sources {
        Binding<WebhookMapping> entry;
        // The sound library's announcements, in library order.
        std::function<QList<Announcement>()> sounds;
        // Whether the entry's camera can play sound.
        std::function<bool()> canPlaySound;
        WebhookEditorSheet::Tester tester;
        // Whether the keychain refused the token of the button with this id.
        std::function<bool(const QUuid&)> tokenRefused;
    };

    // The editor's menus drop through `menus`, which must outlive the section.
    PopupButtonsSection(Sources sources, MenuRunner& menus, QWidget* parent = nullptr);

    // Shows the entry and the library again.
    void refresh();
    // "Button hinzufügen …": a fresh button in a fresh sheet.
    void openNew();
    // "Ändern": a copy of the stored button in a fresh sheet.
    void openEditor(const QUuid& actionId);
    ActionEditorSheet* sheet() const { return qobject_cast<ActionEditorSheet*>(openSheet()); }

    struct Row {
        KitLabel* title;
        ActionBadge* badge;
        KitLabel* target;
        KitButton* edit;
        // "Der Schlüsselbund hat den Token nicht angenommen."; none while
        // the token is stored.
        KitLabel* tokenRefused;
    };
    const QList<Row>& rows() const { return m_rows; }

private:
    void open(const CameraAction& action, bool isNew);
    QList<Announcement> sounds() const;
    QSet<QUuid> refusedTokens(const WebhookMapping& entry) const;

    Sources m_sources;
    MenuRunner& m_menus;
    QList<Row> m_rows;
    QList<CameraAction> m_shown;
    QList<Announcement> m_shownSounds;
    QSet<QUuid> m_shownRefused;
    bool m_built = false;
};
