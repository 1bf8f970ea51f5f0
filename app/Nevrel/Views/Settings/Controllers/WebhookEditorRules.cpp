/*
 * Derives picker options, sound names and address hints from the values passed in, without state.
 * A chosen sound missing from the library stays visible as deleted instead of turning into no
 * sound.
 */
#include "Views/Settings/Controllers/WebhookEditorRules.h"

#include <QUrl>

#include <algorithm>

QList<WebhookEditorRules::SoundOption> WebhookEditorRules::soundOptions(const std::optional<QUuid>& chosen,
                                                                        const QList<Announcement>& sounds)
{
    QList<SoundOption> options{{std::nullopt, QStringLiteral("Kein Ton")}};
    for (const Announcement& sound : sounds) {
        options.append({sound.id, sound.name});
    }
    // The extra option keeps the chosen id, so the selection still has an entry to match.
    if (chosen && std::none_of(sounds.begin(), sounds.end(), [&](const Announcement& a) { return a.id == *chosen; })) {
        options.append({chosen, deletedSound});
    }
    return options;
}

std::optional<QString> WebhookEditorRules::soundName(const std::optional<QUuid>& id, const QList<Announcement>& sounds)
{
    if (!id) {
        return std::nullopt;
    }
    for (const Announcement& sound : sounds) {
        if (sound.id == *id) {
            return sound.name;
        }
    }
    return deletedSound;
}

QString WebhookEditorRules::addressPlaceholder(bool hasSound)
{
    return hasSound ? QStringLiteral("https://… (optional)") : QStringLiteral("https://…");
}

std::optional<QString> WebhookEditorRules::addressWarning(const QString& address, bool usable, const QString& token)
{
    // A blank address ends here before `usable` is looked at, so an empty field is never called
    // invalid.
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    if (!usable) {
        return invalidAddress;
    }
    // A token of spaces only counts as none and brings no warning.
    if (!token.trimmed().isEmpty() && QUrl(trimmed).scheme().compare(u"http", Qt::CaseInsensitive) == 0) {
        return plainHttpToken;
    }
    return std::nullopt;
}
