/*
 * Turns a ProtectError into its German message; only the `http` and `unreachable` texts carry a
 * payload, the status code and the transport text.
 */
#include "DurududOzo/ProtectError.h"

QString ProtectError::errorDescription() const
{
    switch (m_kind) {
    case Kind::http:
        return QStringLiteral("Die Konsole antwortete mit Fehler %1.").arg(m_statusCode);
    case Kind::unreachable:
        return QStringLiteral("Die Konsole ist nicht erreichbar (") + m_detail + QStringLiteral(").");
    case Kind::invalidHost:
        return QStringLiteral("Die Adresse der Konsole ist ungültig.");
    case Kind::unauthorized:
        return QStringLiteral("Der API-Schlüssel wurde abgelehnt.");
    case Kind::certificateChanged:
        return QStringLiteral("Das Zertifikat der Konsole hat sich geändert. Bitte die Verbindung neu bestätigen.");
    case Kind::decoding:
        return QStringLiteral("Die Antwort der Konsole war unerwartet.");
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // about an unhandled kind.
    return {};
}
