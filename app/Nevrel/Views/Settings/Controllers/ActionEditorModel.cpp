/*
 * Decides what the editor of one popup button shows and allows, working on a draft it owns. Texts,
 * placeholder and warning are worked out from the draft at each call, so the sheet has to ask
 * again after an edit.
 */
#include "Views/Settings/Controllers/ActionEditorModel.h"

#include "Views/Settings/Controllers/PopupButtonsModel.h"

#include "AppCore/DisplayText.h"

// The title is read from draft, as action has been moved from by then. This needs draft to stay
// declared before m_originalTitle.
ActionEditorModel::ActionEditorModel(CameraAction action, bool isNew, QList<Announcement> sounds, bool canPlaySound)
    : WebhookEditorModel(isNew, PopupButtonsModel::limitText)
    , draft(std::move(action))
    , m_originalTitle(isNew ? QString() : draft.title.trimmed())
    , m_sounds(std::move(sounds))
    , m_canPlaySound(canPlaySound)
{
}

QString ActionEditorModel::heading() const
{
    // Uses the stored caption, so the heading stays put while the caption is edited. A stored
    // button with a blank caption also reads "Neuer Button".
    return m_originalTitle.isEmpty() ? QStringLiteral("Neuer Button")
                                     : QStringLiteral("Button ") + DisplayText::quoted(m_originalTitle);
}

QList<WebhookEditorRules::SoundOption> ActionEditorModel::soundOptions() const
{
    return WebhookEditorRules::soundOptions(draft.soundId, m_sounds);
}

QString ActionEditorModel::addressPlaceholder() const
{
    return WebhookEditorRules::addressPlaceholder(draft.soundId.has_value());
}

std::optional<QString> ActionEditorModel::warning() const
{
    return WebhookEditorRules::addressWarning(draft.url, draft.requestURL().has_value(), draft.bearerToken);
}

bool ActionEditorModel::canSave() const
{
    return draft.isConfigured() && !limitText();
}

bool ActionEditorModel::canTest() const
{
    // The limit does not count here: a button that cannot be saved for lack of room can still be
    // tested.
    return draft.requestURL().has_value() && !test().isRunning();
}

CameraAction ActionEditorModel::startTest()
{
    beginTest();
    return draft;
}
