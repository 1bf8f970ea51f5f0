#pragma once

#include "Platform/OwnedThread.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>

// The one serial worker on which every call into the tunnel library runs,
// so the main thread never waits for the library. Work runs one piece at a
// time in the order it was submitted.
class TunnelBridgeQueue {
public:
    TunnelBridgeQueue();
    // Runs everything submitted so far, then ends the worker.
    ~TunnelBridgeQueue();
    TunnelBridgeQueue(const TunnelBridgeQueue&) = delete;
    TunnelBridgeQueue& operator=(const TunnelBridgeQueue&) = delete;

    // Queues `work` without waiting for it.
    void submit(std::function<void()> work);

    // Queues `work` and hands its result to `done` on the calling thread
    // (which must run an event loop), exactly once, and only while
    // `context` still exists.
    template <typename T>
    void run(std::function<T()> work, QObject* context, std::function<void(T)> done)
    {
        // Only this call deletes the relay, so the worker can always post
        // to it, whatever happened to `context` meanwhile.
        auto* relay = new QObject();
        QPointer<QObject> target(context);
        submit([relay, target, work = std::move(work), done = std::move(done)]() mutable {
            T result = work();
            QMetaObject::invokeMethod(
                relay,
                [relay, target, result = std::move(result), done = std::move(done)]() mutable {
                    relay->deleteLater();
                    if (target) {
                        done(std::move(result));
                    }
                },
                Qt::QueuedConnection);
        });
    }

    // Whether the caller is running on the worker (for checks in tests).
    bool isWorkerThread() const { return m_thread.isCurrent(); }

private:
    OwnedThread m_thread{QStringLiteral("tunnel-bridge")};
};
