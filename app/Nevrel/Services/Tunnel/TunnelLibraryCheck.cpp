/*
 * Runs each parse as a task on a one-thread pool and hands the decoded result back through a
 * queued call to a relay object living in the caller's thread, so that thread needs a running
 * event loop. The callback is dropped when its context object has been destroyed.
 */
#include "Services/Tunnel/TunnelLibraryCheck.h"

#include "Services/Tunnel/SecretWipe.h"
#include "Services/Tunnel/TunnelLibrary.h"

#include <QMetaObject>
#include <QPointer>

TunnelLibraryCheck::TunnelLibraryCheck(TunnelLibrary& library) : m_library(library)
{
    m_worker.setMaxThreadCount(1);
}

TunnelLibraryCheck::~TunnelLibraryCheck()
{
    // Queued tasks use this object and m_library, so both must outlive them.
    m_worker.waitForDone();
}

void TunnelLibraryCheck::check(const QString& config, QObject* context, std::function<void(TunnelParseResult)> done)
{
    // Carries the answer back to this thread; only we delete it, so the
    // worker can always post to it.
    auto* relay = new QObject();
    m_worker.start([this, relay, text = config, target = QPointer<QObject>(context), done = std::move(done)]() mutable {
        TunnelParseResult result = TunnelParseResult::decode(m_library.parse(text));
        SecretWipe::wipe(text);
        QMetaObject::invokeMethod(
            relay,
            [relay, target, result = std::move(result), done = std::move(done)] {
                relay->deleteLater();
                if (target) {
                    done(result);
                }
            },
            Qt::QueuedConnection);
    });
}
