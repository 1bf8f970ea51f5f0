/*
 * Gives a warning text when the console host's API target lies outside the tunnel's allowed
 * addresses; a host without a target, or a coverage answer other than false, gives none.
 */
#include "Services/Tunnel/TunnelImportCheck.h"

#include "Services/Tunnel/AllowedIPs.h"
#include "Services/Tunnel/ForwardURL.h"
#include "Services/Tunnel/TunnelText.h"

std::optional<QString> TunnelImportCheck::warning(const QString& consoleHost, const TunnelConfigSummary& summary)
{
    const std::optional<ForwardTarget> target = ForwardURL::apiTarget(consoleHost);
    if (!target) {
        return std::nullopt;
    }
    if (AllowedIPs::covers(target->host(), summary.allowedIPs) != false) {
        return std::nullopt;
    }
    return TunnelText::consoleNotRouted(target->host());
}
