#include "DurududOzo/DiscoveredConsole.h"

QString DiscoveredConsole::displayName() const
{
    if (model)
        return *model;
    if (hostname)
        return *hostname;
    return ip;
}

size_t qHash(const DiscoveredConsole& console, size_t seed) noexcept
{
    const QString none;
    return qHashMulti(seed, console.ip, console.mac.has_value(), console.mac.value_or(none),
                      console.hostname.has_value(), console.hostname.value_or(none), console.model.has_value(),
                      console.model.value_or(none));
}
