#pragma once

#include "Platform/TalkbackConnection.h"
#include "Services/Talkback/TalkbackStreamEvent.h"
#include "Services/Talkback/TalkbackStreamer.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

// Collects what a streamer reports on its thread.
class StreamRecorder {
public:
    TalkbackStreamer::LogSink logSink();
    TalkbackStreamer::EventSink eventSink();

    std::vector<TalkbackStreamEvent> events() const;
    QStringList logLines() const;
    bool hasTerminalEvent() const;

private:
    mutable std::mutex m_mutex; // guards m_events and m_log
    std::vector<TalkbackStreamEvent> m_events;
    QStringList m_log;
};

// A datagram path the test drives: ready at once or never, counting sends.
class FakeTalkbackConnection : public TalkbackConnection {
    Q_OBJECT
public:
    struct State {
        std::mutex mutex; // guards everything below
        bool readyOnStart = true;
        QStringList waitingOnStart;
        QString host;
        int sends = 0;
        int sendsBeforeReady = 0;
        bool ready = false;
        bool cancelled = false;
        FakeTalkbackConnection* connection = nullptr;
    };

    explicit FakeTalkbackConnection(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
        m_state->connection = this;
    }

    void start(const QString& host, quint16 port, Handlers handlers) override;
    std::optional<QString> send(const QByteArray& datagram) override;
    void cancel() override;
    // Runs the ready handler as a late connection would; on its thread.
    void becomeReady();

    static TalkbackStreamer::ConnectionFactory factory(const std::shared_ptr<State>& state);

private:
    void markReadyAndTell();

    std::shared_ptr<State> m_state;
    Handlers m_handlers;
};
