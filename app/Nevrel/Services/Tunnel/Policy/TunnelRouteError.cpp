/*
 * Maps the kind of a route error to its German user text, taken partly from `TunnelText` and
 * partly written here.
 */
#include "Services/Tunnel/Policy/TunnelRouteError.h"

#include "Services/Tunnel/Policy/TunnelText.h"

QString TunnelRouteError::errorDescription() const
{
    // There is no default case, so a compiler can warn about an enumerator without a text; a value
    // that matches no case ends in the empty string.
    switch (kind) {
    case Kind::talkbackNotRouted:
        return TunnelText::talkbackNotRouted;
    case Kind::apiUnreachable:
        return QStringLiteral("Die Konsole ist über den Tunnel gerade nicht erreichbar.");
    case Kind::streamUnreachable:
        return QStringLiteral("Livebild unterwegs nicht erreichbar.");
    case Kind::webhookUnreachable:
        return TunnelText::webhookNotRouted;
    case Kind::pinRequired:
        return QStringLiteral(
            "Unterwegs verbindet sich die App erst, wenn das Zertifikat deiner Konsole bestätigt ist.");
    case Kind::certificateUnconfirmed:
        return QStringLiteral(
            "Bestätige das Zertifikat deiner Konsole: Einstellungen › Allgemein › Konsole › Ändern …");
    }
    return QString();
}
