#pragma once

#include "Platform/TalkbackConnection.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

// A datagram path the test drives: ready at once or never, counting sends.
class FakeTalkbackConnection : public TalkbackConnection {
    Q_OBJECT
public:
    struct State {
        std::mutex mutex; // guards everything below
        int made = 0;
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

    // Makes connections that share `state`; each one made counts in
    // `State::made`.
    static std::function<TalkbackConnection*()> factory(const std::shared_ptr<State>& state);

private:
    void markReadyAndTell();

    std::shared_ptr<State> m_state;
    Handlers m_handlers;
};
