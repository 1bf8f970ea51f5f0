#pragma once

#include "Models/Announcement.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// Rules shared by the popup button and event rule editors: the sound
// picker's options, the address placeholder and the warning under the
// address. Pure functions, no widgets.
class WebhookEditorRules {
public:
    WebhookEditorRules() = delete;

    struct SoundOption {
        std::optional<QUuid> id;
        QString title;
        bool operator==(const SoundOption&) const = default;
    };

    inline static const QString deletedSound = QStringLiteral("Gelöschte Ansage");
    inline static const QString invalidAddress =
        QStringLiteral("Bitte eine gültige http:// oder https:// Adresse eintragen.");
    inline static const QString plainHttpToken =
        QStringLiteral("Achtung: Über http:// geht das Token unverschlüsselt durchs Netz.");
    inline static const QString tokenHint = QStringLiteral("Bearer-Token, liegt im Schlüsselbund. Optional.");
    // Under a button or rule whose token the keychain did not store.
    inline static const QString tokenRefused = QStringLiteral("Der Schlüsselbund hat den Token nicht angenommen.");

    // "Kein Ton", the library in its order, and "Gelöschte Ansage" for a
    // chosen id the library no longer holds.
    static QList<SoundOption> soundOptions(const std::optional<QUuid>& chosen, const QList<Announcement>& sounds);
    // The announcement's name, "Gelöschte Ansage" when it is gone; nothing
    // without an id.
    static std::optional<QString> soundName(const std::optional<QUuid>& id, const QList<Announcement>& sounds);
    // "https://…", or "https://… (optional)" once a sound is chosen.
    static QString addressPlaceholder(bool hasSound);
    // The line under the address: the invalid-address text for a non-blank
    // address that is no usable http(s) URL; for a usable plain-http
    // address with a token, the note that the token travels unencrypted.
    static std::optional<QString> addressWarning(const QString& address, bool usable, const QString& token);
};
