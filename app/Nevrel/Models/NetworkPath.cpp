/*
 * Reduces a network path report to one kind of link and to a text for comparing reports.
 */
#include "Models/NetworkPath.h"

NetworkKind NetworkPath::kind() const
{
    // Expense outweighs the link type: Wi-Fi marked as expensive counts as cellular.
    if (usesCellular || expensive) {
        return NetworkKind::cellular;
    }
    if (usesWifi) {
        return NetworkKind::wifi;
    }
    if (usesEthernet) {
        return NetworkKind::ethernet;
    }
    return NetworkKind::other;
}

QString NetworkPath::signature() const
{
    // One satisfied, inexpensive path gives "satisfied|wlan0,eth0|false". The order of the
    // interfaces counts; the uses flags are left out.
    return (satisfied ? QStringLiteral("satisfied") : QStringLiteral("unsatisfied")) + u'|' + interfaces.join(u',') +
           u'|' + (expensive ? QStringLiteral("true") : QStringLiteral("false"));
}
