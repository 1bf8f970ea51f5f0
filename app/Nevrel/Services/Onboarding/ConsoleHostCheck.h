#pragma once

#include <QString>

// Whether a typed console address can name a machine at all: an IPv4 or
// IPv6 address or a host name of letters, digits and hyphens, each with an
// optional port and an optional "https://" in front. Nothing is looked up.
class ConsoleHostCheck {
public:
    ConsoleHostCheck() = delete;

    static bool isUsable(const QString& address);
};
