/*
 * Writes each payload behind a fixed header and advances the counters afterwards, so packets must
 * be built in sending order.
 */
#include "Media/Audio/RtpPacketizer.h"

#include <QtEndian>

#include <algorithm>

RtpPacketizer::RtpPacketizer(quint8 payloadType, quint16 sequenceNumber, quint32 timestamp, quint32 ssrc)
    : m_payloadType(payloadType & 0x7F)
    , m_ssrc(ssrc)
    , m_sequenceNumber(sequenceNumber)
    , m_timestamp(timestamp)
{
}

quint32 RtpPacketizer::timestampIncrement(qint64 frames, qint64 sampleRate)
{
    // 320 frames at 16000 Hz are 20 ms and give 320 × 48000 / 16000 = 960 ticks.
    return quint32(frames * opusClockRate / std::max<qint64>(sampleRate, 1));
}

QByteArray RtpPacketizer::packet(const QByteArray& payload, quint32 increment)
{
    // Left uninitialized because the header fields and the payload together fill every byte.
    QByteArray datagram(headerLength + payload.size(), Qt::Uninitialized);
    uchar* bytes = reinterpret_cast<uchar*>(datagram.data());
    bytes[0] = 0x80;
    bytes[1] = uchar(0x80 | m_payloadType);
    qToBigEndian(m_sequenceNumber, bytes + 2);
    qToBigEndian(m_timestamp, bytes + 4);
    qToBigEndian(m_ssrc, bytes + 8);
    std::copy(payload.cbegin(), payload.cend(), datagram.begin() + headerLength);
    m_sequenceNumber = quint16(m_sequenceNumber + 1);
    m_timestamp += increment;
    return datagram;
}
