/*
 * The limit concerns new records only; existing ones take no extra room.
 */
#include "Views/Settings/Controllers/WebhookEditorModel.h"

std::optional<QString> WebhookEditorModel::limitText() const
{
    if (m_isNew && m_entryFull) {
        return m_limitText;
    }
    return std::nullopt;
}
