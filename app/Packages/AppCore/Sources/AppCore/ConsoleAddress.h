#pragma once

#include <QString>

#include <optional>

// Console addresses as the user types them ("konsole.local",
// "https://10.0.0.1:7443/", "[fe80::1]").
class ConsoleAddress {
public:
    ConsoleAddress() = delete;

    // The form in which two console addresses are compared: trimmed,
    // read as https when no scheme is given, lower-case host, IPv6 in
    // brackets, ":port" only when the port is not 443; none without a host.
    static std::optional<QString> canonicalHost(const QString& host);
};
