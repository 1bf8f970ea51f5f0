#pragma once

#include <QByteArray>
#include <QtGlobal>

// Puts Opus packets behind a 12-byte RTP header (version 2, no padding,
// extension or contributing sources, the marker bit set on every packet)
// and counts sequence number and timestamp on, both wrapping around.
class RtpPacketizer {
public:
    static constexpr quint8 opusPayloadType = 97;
    // The RTP clock of Opus, whatever rate the encoder runs at.
    static constexpr int opusClockRate = 48000;
    static constexpr int headerLength = 12;

    // Keeps only the low 7 bits of the payload type.
    RtpPacketizer(quint8 payloadType, quint16 sequenceNumber, quint32 timestamp, quint32 ssrc);

    // frames × 48000 / max(sampleRate, 1), integer division.
    static quint32 timestampIncrement(qint64 frames, qint64 sampleRate);

    // Header with the current counters followed by the payload; then the
    // sequence number moves on by 1 and the timestamp by `increment`.
    QByteArray packet(const QByteArray& payload, quint32 increment);

    quint8 payloadType() const { return m_payloadType; }
    quint32 ssrc() const { return m_ssrc; }
    quint16 sequenceNumber() const { return m_sequenceNumber; }
    quint32 timestamp() const { return m_timestamp; }

private:
    quint8 m_payloadType;
    quint32 m_ssrc;
    quint16 m_sequenceNumber;
    quint32 m_timestamp;
};
