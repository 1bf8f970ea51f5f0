/*
 * Maps tunnel states and failures to the German sentences shown to the user. The functions are
 * static and keep no state, so a text depends on the arguments alone. ConnectionRouter uses
 * routeProblem for the failure text it publishes.
 */
#include "Services/Tunnel/Policy/TunnelText.h"

TunnelText::Status TunnelText::status(const TunnelPhase& phase)
{
    switch (phase.kind) {
    case TunnelPhase::Kind::off:
        return {QStringLiteral("Aus"), QStringLiteral("Die App verbindet sich nur direkt mit der Konsole.")};
    case TunnelPhase::Kind::home:
        return {QStringLiteral("Bereit · gerade zu Hause"),
                QStringLiteral("Der Tunnel springt an, sobald die Konsole nicht direkt erreichbar ist.")};
    case TunnelPhase::Kind::connecting:
        return {QStringLiteral("Verbinde · unterwegs"), QStringLiteral("Der Tunnel wird aufgebaut …")};
    case TunnelPhase::Kind::connected:
        return {QStringLiteral("Verbunden · unterwegs"),
                QStringLiteral("Die App erreicht deine Konsole über den Tunnel.")};
    case TunnelPhase::Kind::down:
        return {QStringLiteral("Keine Verbindung · unterwegs"),
                QStringLiteral("Die Gegenstelle antwortet nicht. Prüfe Internet und Port-Weiterleitung.")};
    case TunnelPhase::Kind::failed:
        // The one case whose subtitle comes from the phase itself, so an empty message leaves the
        // line under the title empty.
        return {QStringLiteral("Tunnel startet nicht"), phase.message};
    }
    // The switch has no default, so a compiler can warn when a new Kind lacks a text. A value
    // outside the enumerators ends here with two empty strings.
    return {};
}

QString TunnelText::lastConnection(const QString& dayAndTime, NetworkKind via)
{
    return dayAndTime + QStringLiteral(" · über ") + NetworkKinds::label(via);
}

QString TunnelText::connectedChip(bool viaTunnel)
{
    return viaTunnel ? QStringLiteral("Unterwegs") : QStringLiteral("Zu Hause");
}

QString TunnelText::consoleNotRouted(const QString& host)
{
    return QStringLiteral("Achtung: Konsole ") + host + QStringLiteral(" liegt nicht in „AllowedIPs“.");
}

QString TunnelText::routeProblem(const QString& failure, bool consoleReachedDirectly)
{
    // The failure goes in through a single arg call, so a percent sign followed by a digit inside
    // it stays as it is.
    if (consoleReachedDirectly) {
        return QStringLiteral("Konsole nur direkt erreichbar, nicht über den Tunnel (%1).").arg(failure);
    }
    return QStringLiteral("Konsole weder direkt noch über den Tunnel erreichbar (%1).").arg(failure);
}
