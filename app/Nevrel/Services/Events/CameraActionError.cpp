#include "Services/Events/CameraActionError.h"

#include "Services/Tunnel/Policy/TunnelText.h"

QString CameraActionError::errorDescription() const
{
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
        return QStringLiteral("%1 hat die Verbindung abgelehnt.").arg(m_host);
    case Transport::hostNotFound:
        return QStringLiteral("%1 wurde nicht gefunden.").arg(m_host);
    case Transport::certificateRefused:
        return QStringLiteral("Das Zertifikat von %1 wurde abgelehnt.").arg(m_host);
    case Transport::other:
        break;
    }
    return QStringLiteral("Verbindung zu %1 fehlgeschlagen.").arg(m_host);
}
