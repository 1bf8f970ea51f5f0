#pragma once

#include "DurududOzo/DiscoveredConsole.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The consoles' UDP discovery protocol: a four-byte request sent to port
// 10001, answered by each device with a datagram of type-length-value
// records (MAC, host name, model).
class DiscoveryPacket {
public:
    static constexpr quint16 port = 10001;
    static constexpr qsizetype maxDatagramSize = 2048;

    static QByteArray request();
    // The console a reply describes, with `sourceIP` as its address; none
    // for anything that is not a well-formed reply.
    static std::optional<DiscoveredConsole> parse(QByteArrayView bytes, const QString& sourceIP);
};
