/*
 * Compares the console's address with the imported prefixes and words a warning if it lies outside
 * them.
 */
#include "Services/Tunnel/Store/TunnelImportCheck.h"

#include "Services/Tunnel/Forwards/ForwardURL.h"
#include "Services/Tunnel/Policy/AllowedIPs.h"
#include "Services/Tunnel/Policy/TunnelText.h"

std::optional<QString> TunnelImportCheck::warning(const QString& consoleHost, const TunnelConfigSummary& summary)
{
    const std::optional<ForwardTarget> target = ForwardURL::apiTarget(consoleHost);
    if (!target) {
        return std::nullopt;
    }
    // Only a definite no warns; an undecided answer, as for a host name, stays silent.
    if (AllowedIPs::covers(target->host(), summary.allowedIPs) != false) {
        return std::nullopt;
    }
    return TunnelText::consoleNotRouted(target->host());
}
