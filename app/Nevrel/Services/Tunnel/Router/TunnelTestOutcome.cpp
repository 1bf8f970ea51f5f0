/*
 * Turns the result of a tunnel test into the sentence shown to the user. The detail is inserted
 * unchanged, and only for the three kinds that carry one.
 */
#include "Services/Tunnel/Router/TunnelTestOutcome.h"

QString TunnelTestOutcome::message() const
{
    switch (kind) {
    case Kind::startFailed:
        return QStringLiteral("Der Tunnel startet nicht: ") + detail;
    case Kind::noHandshake:
        return QStringLiteral("Keine Antwort von ") + detail +
               QStringLiteral(". Prüfe Adresse und Port-Weiterleitung.");
    case Kind::consoleSilent:
        return QStringLiteral("Der Tunnel steht, aber die Konsole (") + detail +
               QStringLiteral(") antwortet nicht. Liegt sie in „AllowedIPs“?");
    case Kind::ok:
        return QStringLiteral("Tunnel funktioniert – deine Konsole antwortet.");
    case Kind::otherDevice:
        return QStringLiteral("Hinter dem Tunnel antwortet ein anderes Gerät als deine Konsole.");
    case Kind::noConsole:
        return QStringLiteral("Es ist noch keine Konsole eingerichtet.");
    }
    // Reached only if kind holds a value outside the enumeration; the switch has no default, so
    // compilers can warn about a missing case.
    return QString();
}
