/*
 * Turns the kind of a failed request into one German sentence, ending with the host when the
 * transport itself failed.
 */
#include "Services/Events/CameraActionError.h"

#include "Services/Tunnel/Policy/TunnelText.h"

QString CameraActionError::errorDescription() const
{
    // Only the transport kind leaves this switch without returning. Neither switch has a default,
    // so a compiler can warn about an enumerator that has no text yet.
    switch (m_kind) {
    case Kind::httpStatus:
        return QStringLiteral("Server antwortete mit Status %1.").arg(m_status);
    case Kind::invalidURL:
        return QStringLiteral("Ungültige Webhook-URL.");
    case Kind::invalidToken:
        return QStringLiteral("Ungültiges Bearer-Token.");
    case Kind::badResponse:
        return QStringLiteral("Server antwortete unerwartet.");
    case Kind::tunnelUnreachable:
        return TunnelText::webhookNotRouted;
    case Kind::transport:
        break;
    }
    switch (m_transport) {
    case Transport::timedOut:
        return QStringLiteral("Keine Antwort von %1.").arg(m_host);
    case Transport::connectionRefused:
        return QStringLiteral("Verbindung abgelehnt von %1.").arg(m_host);
    case Transport::hostNotFound:
        return QStringLiteral("Server nicht gefunden: %1.").arg(m_host);
    case Transport::certificateRefused:
        return QStringLiteral("Zertifikat abgelehnt: %1.").arg(m_host);
    case Transport::other:
        break;
    }
    // Reached for transport failures classed as other: host "kamera" gives "Verbindung
    // fehlgeschlagen: kamera."
    return QStringLiteral("Verbindung fehlgeschlagen: %1.").arg(m_host);
}
