#pragma once

#include <QDBusConnection>

#include <optional>

// Whether NetworkManager takes the current connection for metered (a phone's
// hotspot, a mobile plan): its "Metered" property on the system bus. Yes and
// guessed-yes count as metered; nothing when NetworkManager does not answer.
class NetworkManagerMetered {
public:
    static constexpr const char* service = "org.freedesktop.NetworkManager";
    static constexpr const char* path = "/org/freedesktop/NetworkManager";
    static constexpr const char* interface = "org.freedesktop.NetworkManager";

    // NetworkManager's NMMetered values.
    enum class Value : uint { unknown = 0, yes = 1, no = 2, guessYes = 3, guessNo = 4 };

    static std::optional<bool> read(const QDBusConnection& bus, int timeoutMs = 1000);
    static bool isMetered(uint value);
};
