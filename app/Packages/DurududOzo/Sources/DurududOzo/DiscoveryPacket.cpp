#include "DurududOzo/DiscoveryPacket.h"

#include <QStringList>

QByteArray DiscoveryPacket::request()
{
    return QByteArray("\x01\x00\x00\x00", 4);
}

static quint16 readBigEndian16(QByteArrayView bytes, qsizetype offset)
{
    return static_cast<quint16>((static_cast<quint8>(bytes[offset]) << 8) | static_cast<quint8>(bytes[offset + 1]));
}

static QString macText(QByteArrayView value)
{
    QStringList pairs;
    for (qsizetype i = 0; i < 6; ++i) {
        pairs << QStringLiteral("%1").arg(static_cast<quint8>(value[i]), 2, 16, QLatin1Char('0'));
    }
    return pairs.join(QLatin1Char(':'));
}

std::optional<DiscoveredConsole> DiscoveryPacket::parse(QByteArrayView bytes, const QString& sourceIP)
{
    if (bytes.size() < 5 || bytes[0] != 1 || bytes[1] != 0) {
        return std::nullopt;
    }
    const qsizetype length = readBigEndian16(bytes, 2);
    if (length == 0 || length > bytes.size() - 4) {
        return std::nullopt;
    }
    DiscoveredConsole console{sourceIP, {}, {}, {}};
    if (length <= 2) {
        return console;
    }
    const qsizetype end = 4 + length;
    std::optional<QString> model;
    std::optional<QString> preferredModel;
    qsizetype offset = 4;
    while (end - offset >= 3) {
        const quint8 type = static_cast<quint8>(bytes[offset]);
        const qsizetype valueLength = readBigEndian16(bytes, offset + 1);
        const qsizetype valueStart = offset + 3;
        if (valueStart + valueLength > end) {
            return std::nullopt;
        }
        const QByteArrayView value = bytes.sliced(valueStart, valueLength);
        switch (type) {
        case 1:
            if (valueLength == 6)
                console.mac = macText(value);
            break;
        case 2:
            if (valueLength == 10)
                console.mac = macText(value);
            break;
        case 11:
            console.hostname = QString::fromUtf8(value);
            break;
        case 12:
            model = QString::fromUtf8(value);
            break;
        case 20:
        case 21:
            preferredModel = QString::fromUtf8(value);
            break;
        default:
            break;
        }
        offset = valueStart + valueLength;
    }
    console.model = preferredModel ? preferredModel : model;
    return console;
}
