#pragma once

#include "DurududOzo/DiscoveredConsole.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

class QObject;

struct ProbeOptions {
    quint16 port = 443;
    int timeoutMs = 3000;
};

// Asks a discovery candidate over HTTPS, without any credential, whether it
// is a camera console: its "/api/system" self-description, or, where that
// needs a login, whether the console API answers 401.
class ConsoleProbe {
public:
    using Callback = std::function<void(std::optional<DiscoveredConsole>)>;

    // Calls `done` once, later, on the calling thread, with the console as
    // the probe sees it or none. Destroying `context` (when given) stops the
    // probe without calling `done`.
    static void probe(const DiscoveredConsole& candidate, QObject* context, Callback done,
                      const ProbeOptions& options = {});
    // Reads an "/api/system" reply body.
    static std::optional<DiscoveredConsole> parse(QByteArrayView data, const DiscoveredConsole& candidate);
    // Any notation of a MAC address as six lower-case pairs joined by ":";
    // text that does not hold exactly twelve hex digits comes back lower-cased.
    static QString formatMAC(const QString& text);
};
