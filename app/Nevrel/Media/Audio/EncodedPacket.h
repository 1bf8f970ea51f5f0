#pragma once

#include <QByteArray>

// One compressed audio packet exactly as the encoder produced it.
struct EncodedPacket {
    QByteArray data;
    // PCM frames the packet covers at the encoder's sample rate.
    int frames = 0;

    bool operator==(const EncodedPacket&) const = default;
};
