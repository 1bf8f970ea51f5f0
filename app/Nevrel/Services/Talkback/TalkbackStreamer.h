#pragma once

#include "Media/Audio/TalkbackResult.h"
#include "Media/Audio/TalkbackTarget.h"
#include "Services/Talkback/TalkbackStreamEvent.h"

#include "Platform/OwnedThread.h"

#include <QAudioBuffer>

#include <functional>
#include <memory>

class TalkbackConnection;
class TalkbackEventGate;
class TalkbackStreamWorker;

// Carries one stream of audio to one camera speaker: push-to-talk from the
// microphone or one announcement. Buffers may come from any thread; they are
// resampled, levelled, encoded, framed (RTP for Opus, ADTS for AAC), paced
// in real time and sent over UDP on the streamer's own thread, which also
// calls `log` and `onEvent`. Events: `ready` at most once, then at most one
// of `failed` and `finished`, none after `stop()` has returned.
//
// Keep the streamer until `finished` or `failed` came or `stop()` was
// called; destroy it on another thread than its own (not from a callback).
// `onEvent` must not wait for the thread that calls `stop()` or destroys
// the streamer: both wait for an event that is being delivered.
class TalkbackStreamer {
public:
    using LogSink = std::function<void(const QString&)>;
    using EventSink = std::function<void(const TalkbackStreamEvent&)>;
    // Makes the datagram path of one stream (the application's is a
    // connected UDP socket); called once per streamer, on the caller's thread.
    using ConnectionFactory = std::function<TalkbackConnection*()>;

    // Fails with `invalidAddress` (port 0) or the encoder's errors.
    static TalkbackResult<std::unique_ptr<TalkbackStreamer>> make(const TalkbackTarget& target, float gain,
                                                                  bool automaticGain, double readyTimeout, LogSink log,
                                                                  EventSink onEvent,
                                                                  const ConnectionFactory& connection);
    ~TalkbackStreamer();
    TalkbackStreamer(const TalkbackStreamer&) = delete;
    TalkbackStreamer& operator=(const TalkbackStreamer&) = delete;

    const TalkbackTarget& target() const { return m_target; }

    // Begins connecting and arms the ready time-out. Once.
    void start();
    // Copies the buffer on the caller's thread and queues its processing;
    // never waits for the network. Ignored after `finish()` or `stop()`.
    void append(const QAudioBuffer& buffer);
    // Queues the closing silence; `finished` follows once every datagram
    // has been sent.
    void finish();
    // Aborts without an event.
    void stop();

private:
    TalkbackStreamer(TalkbackTarget target, TalkbackStreamWorker* worker, std::shared_ptr<TalkbackEventGate> events);

    TalkbackTarget m_target;
    // Lives on m_thread, which deletes it there as it ends.
    TalkbackStreamWorker* m_worker;
    std::shared_ptr<TalkbackEventGate> m_events;
    // Last: it ends before the members above go.
    OwnedThread m_thread{QStringLiteral("nevrel.talkback")};
};
