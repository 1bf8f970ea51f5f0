/*
 * Declares the sending end of a talkback stream: its owner calls start, append for each buffer,
 * then finish to let the queue run out or stop to drop it. Nothing here takes a lock, so these
 * calls, the timers and the connection's handlers have to run on one thread. The outcome comes
 * back through the event gate.
 */
#pragma once

#include "Media/Audio/AutomaticGainControl.h"
#include "Media/Audio/RealtimePacer.h"
#include "Media/Audio/RtpPacketizer.h"
#include "Media/Audio/TalkbackEncoder.h"
#include "Media/Audio/TalkbackResampler.h"
#include "Media/Audio/TalkbackTarget.h"
#include "Platform/TalkbackConnection.h"
#include "Services/Talkback/TalkbackEventGate.h"
#include "Services/Talkback/TalkbackStreamEvent.h"

#include <QAudioBuffer>
#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

// The part of a talkback streamer that lives on its thread: conditions,
// encodes, frames and paces the audio and sends it through the connection.
class TalkbackStreamWorker : public QObject {
    Q_OBJECT
public:
    struct Parts {
        TalkbackTarget target;
        std::unique_ptr<TalkbackEncoder> encoder;
        std::unique_ptr<TalkbackResampler> resampler;
        std::unique_ptr<AutomaticGainControl> level;
        RtpPacketizer packetizer;
        TalkbackConnection* connection; // taken over as a child
        double readyTimeout;
        // May be empty; then nothing is logged.
        std::function<void(const QString&)> log;
        std::shared_ptr<TalkbackEventGate> events;
    };

    explicit TalkbackStreamWorker(Parts parts);

    void start();
    void append(const QAudioBuffer& buffer);
    void finish();
    void stop();

    // Seconds on the monotonic clock (CLOCK_MONOTONIC).
    static double monotonicNow();

private:
    struct Datagram {
        // Absolute time in seconds as monotonicNow gives it, not a delay.
        double sendTime;
        QByteArray bytes;
    };

    bool isStopped() const;
    void schedule(const std::vector<EncodedPacket>& packets);
    void sendDue();
    void armSendTimer();
    void checkCompletion();
    void fail(const QString& message);
    void cancelConnection();
    void log(const QString& line);
    QString endpointText() const;

    // Must stay declared ahead of m_pacer, which is constructed from its sample rate.
    TalkbackTarget m_target;
    std::unique_ptr<TalkbackEncoder> m_encoder;
    std::unique_ptr<TalkbackResampler> m_resampler;
    std::unique_ptr<AutomaticGainControl> m_level;
    RtpPacketizer m_packetizer;
    RealtimePacer m_pacer;
    TalkbackConnection* m_connection;
    double m_readyTimeout;
    std::function<void(const QString&)> m_log;
    std::shared_ptr<TalkbackEventGate> m_events;

    QTimer m_sendTimer;
    QTimer m_readyTimer;
    // The front is next to go; filled even before the ready state, and cleared by stop and fail.
    std::deque<Datagram> m_scheduled;
    QString m_lastWaiting;
    // Never goes back to false, so a worker serves one stream.
    bool m_stopped = false;
    // Set by finish once the closing silence is queued; append then ignores further buffers.
    bool m_finishing = false;
    bool m_isReady = false;
    bool m_reportedFirstPacket = false;
    qint64 m_sent = 0;
};
