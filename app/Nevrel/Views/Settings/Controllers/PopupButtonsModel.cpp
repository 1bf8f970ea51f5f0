/*
 * Turns a camera entry's buttons into row texts and applies edits to the entry passed in, holding
 * no state. Buttons are matched by id alone, so an edited copy must keep the id of the button it
 * came from.
 */
#include "Views/Settings/Controllers/PopupButtonsModel.h"

#include "Views/Settings/Controllers/WebhookEditorRules.h"

#include "AppCore/DisplayText.h"

#include <algorithm>

QString PopupButtonsModel::sectionTitle()
{
    return QStringLiteral("Buttons im Popup (max. %1)").arg(maxButtons);
}

QString PopupButtonsModel::rowTitle(const CameraAction& action)
{
    const QString title = action.title.trimmed();
    return title.isEmpty() ? QStringLiteral("Ohne Titel") : title;
}

QString PopupButtonsModel::editName(const CameraAction& action)
{
    return QStringLiteral("Ändern: ") + rowTitle(action);
}

QString PopupButtonsModel::badge(const CameraAction& action)
{
    // Both conditions count: a button with neither a usable address nor a sound still shows its
    // method.
    if (!action.requestURL() && action.soundId) {
        return QStringLiteral("TON");
    }
    return CameraAction::Methods::rawValue(action.method);
}

QString PopupButtonsModel::target(const CameraAction& action, const QList<Announcement>& sounds)
{
    return DisplayText::actionTarget(action.url, WebhookEditorRules::soundName(action.soundId, sounds));
}

CameraAction PopupButtonsModel::newAction()
{
    CameraAction action;
    action.method = CameraAction::Method::post;
    action.icon = ActionIcon::bolt;
    action.confirmBeforeRun = false;
    return action;
}

bool PopupButtonsModel::save(WebhookMapping& entry, const CameraAction& action)
{
    // The search for the id comes before the limit check, so a full entry can still be edited:
    // with three buttons stored, a changed second one is replaced, a fourth id is refused.
    for (CameraAction& stored : entry.actions) {
        if (stored.id == action.id) {
            stored = action;
            return true;
        }
    }
    if (isFull(entry)) {
        return false;
    }
    entry.actions.append(action);
    return true;
}

void PopupButtonsModel::remove(WebhookMapping& entry, const QUuid& id)
{
    entry.actions.removeIf([&](const CameraAction& action) { return action.id == id; });
}
