#pragma once

#include "Models/Announcement.h"
#include "Models/WebhookMapping.h"

#include <QList>
#include <QString>
#include <QUuid>

// The popup buttons of one camera entry as the detail page lists them:
// row texts, the limit of three, and how a saved or deleted button changes
// the entry. Pure functions, no widgets.
class PopupButtonsModel {
public:
    PopupButtonsModel() = delete;

    static constexpr int maxButtons = 3;
    inline static const QString limitText = QStringLiteral("Höchstens drei Buttons.");
    inline static const QString addTitle = QStringLiteral("Button hinzufügen …");

    // "Buttons im Popup (max. 3)"
    static QString sectionTitle();
    static bool isFull(const WebhookMapping& entry) { return entry.actions.size() >= maxButtons; }

    // The trimmed title, "Ohne Titel" when blank.
    static QString rowTitle(const CameraAction& action);
    // What a screen reader calls the row's "Ändern": the button it changes.
    static QString editName(const CameraAction& action);
    // "TON" for a sound without a usable address, else the method.
    static QString badge(const CameraAction& action);
    // What the button does (address, "+ Ton", or "Ton „Name“").
    static QString target(const CameraAction& action, const QList<Announcement>& sounds);

    // A fresh button: POST, bolt icon, nothing else set.
    static CameraAction newAction();
    // Replaces the button with the same id in place, else appends it while
    // the entry has room; false when the entry is unchanged (full).
    static bool save(WebhookMapping& entry, const CameraAction& action);
    // Removes every button with that id, the others keep their order.
    static void remove(WebhookMapping& entry, const QUuid& id);
};
