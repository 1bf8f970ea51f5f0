/*
 * Holds the current ProtectClient and serves the camera list, stream addresses and snapshots
 * through it, with caches for the last two. reconnect() builds the client anew from the settings,
 * or publishes none and states why. Each request remembers the client it asked, and its answer
 * changes the error, the cameras or the caches only while that client is still current. tracked(),
 * retire() and released() count open requests, so a replaced client is deleted only after its last
 * answer.
 */
#include "Services/Console/ProtectSession.h"

#include "Services/Console/SnapshotDecode.h"

#include "Models/WebhookMapping.h"
#include "Services/Settings/SettingsStore.h"
#include "Services/Tunnel/Router/ConnectionRouter.h"

#include "AppCore/StreamQuality.h"
#include "DurududOzo/ProtectClient.h"
#include "DurududOzo/StreamURL.h"

#include <QMetaObject>
#include <QTimer>

namespace {

// An empty fingerprint counts as none, so it cannot pass for a confirmed certificate.
bool isMissing(const std::optional<QString>& fingerprint)
{
    return !fingerprint || fingerprint->isEmpty();
}

template <typename T>
void deliverLater(QObject* context, std::function<void(T)> done, T value)
{
    if (!context || !done) {
        return;
    }
    // Queued, so the callback does not run inside the caller's own call, and Qt drops it if the
    // context is destroyed first.
    QMetaObject::invokeMethod(
        context, [done = std::move(done), value = std::move(value)] { done(value); }, Qt::QueuedConnection);
}

// Calls `done` only while `context` exists.
template <typename T>
std::function<void(T)> guarded(QObject* context, std::function<void(T)> done)
{
    return [guard = QPointer<QObject>(context), done = std::move(done)](T value) {
        if (guard && done) {
            done(std::move(value));
        }
    };
}

} // namespace

ProtectSession::ProtectSession(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    // snapshot() calls the clock without testing it, so it must be set from here on.
    if (!m_env.clock) {
        m_env.clock = &Date::now;
    }
}

ProtectSession::~ProtectSession()
{
    // Clients are children of the session and end with it; their answers
    // are dropped.
    if (m_client) {
        m_client->invalidate();
    }
}

void ProtectSession::reconnect()
{
    // Cached addresses and images belong to the old connection. The aspect ratios are kept.
    m_streamCache.clear();
    m_snapshotCache.clear();
    setLastError(std::nullopt);

    if (!m_env.settings.isProtectConfigured()) {
        publishClient(nullptr);
        setCameras({});
        // Set up, and only the keyring keeps the key back: said where the
        // connection's state is shown, with the way to unlock it, or to
        // start a keyring service when none runs.
        if (m_env.settings.isKeyringServiceMissing()) {
            setLastError(keyringMissingText);
        } else if (m_env.settings.isProtectKeyLocked()) {
            setLastError(keyringLockedText);
        }
        return;
    }

    const QString host = m_env.settings.protectHost();
    const std::optional<QString> fingerprint = m_env.settings.protectCertificateFingerprint();
    // Asked before the checks: the router may start looking at this address.
    const std::optional<QString> apiHost = m_env.router.apiHost(host);

    std::optional<QString> refusal;
    // With both problems present, the unconfirmed certificate is the one reported.
    if (isMissing(fingerprint)) {
        refusal = certificateUnconfirmedText;
    } else if (!apiHost) {
        refusal = tunnelUnreachableText;
    }
    if (refusal) {
        publishClient(nullptr);
        setCameras({});
        setLastError(refusal);
        return;
    }

    // The session is the parent, so a client that is never replaced ends with it.
    publishClient(
        new ProtectClient(*apiHost, m_env.settings.protectAPIKey(), fingerprint, {}, requestTimeoutSeconds, this));
    // Runs from the event loop after reconnect() has returned, and asks whichever client is
    // current by then.
    QTimer::singleShot(0, this, &ProtectSession::refreshCameras);
}

// The replaced client is invalidated only after the observers have heard of
// the change, so that the event stream can still close its socket to the
// old client properly.
void ProtectSession::publishClient(ProtectClient* client)
{
    // m_client changes before the signal, so an observer that looks at the session already finds
    // the new client.
    ProtectClient* previous = std::exchange(m_client, client);
    emit clientChanged(m_client);
    if (previous && previous != client) {
        retire(previous);
    }
}

void ProtectSession::refreshCameras()
{
    ProtectClient* asked = m_client;
    if (!asked) {
        return;
    }
    asked->cameras(this, tracked<ProtectResult<QList<ProtectCamera>>>(
                             asked, [this, asked](ProtectResult<QList<ProtectCamera>> result) {
                                 // An answer from a replaced client must not overwrite the new
                                 // connection's cameras or error.
                                 if (asked != m_client) {
                                     return;
                                 }
                                 // A failed refresh keeps the cameras already known and changes
                                 // only the error.
                                 if (!result) {
                                     setLastError(result.error().errorDescription());
                                     return;
                                 }
                                 setCameras(std::move(result).value());
                                 setLastError(std::nullopt);
                                 prefetchAspectRatios();
                             }));
}

void ProtectSession::noteWorkingConnection()
{
    // Without a client the error tells why there is none, so it must stay.
    if (m_client) {
        setLastError(std::nullopt);
    }
}

// Tries three sources in order: the mapping's own address, the cache, then the client. Addresses
// known at once are delivered through the event loop.
void ProtectSession::streamURL(const WebhookMapping& mapping, QObject* context, StreamCompletion done)
{
    // An address of its own needs no client, so it works without a connection too.
    const QString own = mapping.rtspsURL.trimmed();
    if (!own.isEmpty()) {
        deliverLater<std::optional<QString>>(context, std::move(done), StreamURL::normalizedRTSP(own));
        return;
    }
    ProtectClient* asked = m_client;
    if (!mapping.protectCameraId || !asked) {
        deliverLater<std::optional<QString>>(context, std::move(done), std::nullopt);
        return;
    }
    // The quality is part of the key, so two mappings of one camera with different qualities do
    // not share an address.
    const QString key = *mapping.protectCameraId + QLatin1Char('#') + StreamQualities::rawValue(mapping.streamQuality);
    if (const auto cached = m_streamCache.constFind(key); cached != m_streamCache.constEnd()) {
        deliverLater<std::optional<QString>>(context, std::move(done), *cached);
        return;
    }
    // Only the reply depends on the context. The request runs under the session, so its answer is
    // still cached and counted after the context has gone.
    StreamCompletion reply = guarded(context, std::move(done));
    asked->rtspURL(*mapping.protectCameraId, StreamQualities::fallbackOrder(mapping.streamQuality), this,
                   tracked<ProtectResult<std::optional<QString>>>(
                       asked, [this, asked, key, reply](ProtectResult<std::optional<QString>> result) {
                           const bool current = asked == m_client;
                           if (!result) {
                               if (current) {
                                   setLastError(result.error().errorDescription());
                               }
                               // The caller gets its answer even when the client has been
                               // replaced; only the session's state is left alone then.
                               reply(std::nullopt);
                               return;
                           }
                           if (current) {
                               setLastError(std::nullopt);
                           }
                           // A success without an address is not cached, so the next call asks
                           // again.
                           if (current && result.value()) {
                               m_streamCache.insert(key, *result.value());
                           }
                           reply(result.value());
                       }));
}

void ProtectSession::snapshot(const QString& cameraId, double maxAge, QObject* context, SnapshotCompletion done)
{
    if (const auto cached = m_snapshotCache.constFind(cameraId); cached != m_snapshotCache.constEnd()) {
        // The age must be below maxAge: with maxAge 5 an image fetched 3 seconds ago is reused,
        // one fetched 5 seconds ago is not. A maxAge of 0 asks for a new one.
        if (maxAge > m_env.clock().secondsSince(cached->fetched)) {
            deliverLater<std::optional<QImage>>(context, std::move(done), cached->image);
            return;
        }
    }
    ProtectClient* asked = m_client;
    if (!asked) {
        deliverLater<std::optional<QImage>>(context, std::move(done), std::nullopt);
        return;
    }
    SnapshotCompletion reply = guarded(context, std::move(done));
    asked->snapshot(
        cameraId, this,
        tracked<ProtectResult<QByteArray>>(asked, [this, asked, cameraId, reply](ProtectResult<QByteArray> result) {
            // A failed snapshot answers with nothing and, unlike a failed stream request, does not
            // set the session's error.
            if (!result) {
                reply(std::nullopt);
                return;
            }
            const std::optional<QImage> decoded = SnapshotDecode::decode(result.value());
            if (!decoded) {
                reply(std::nullopt);
                return;
            }
            const QImage& image = *decoded;
            if (asked == m_client) {
                m_snapshotCache.insert(cameraId, CachedSnapshot{image, m_env.clock()});
                setLastError(std::nullopt);
            }
            // Keeps the division from a zero height. An image of 1920 by 1080 records about 1.78,
            // and does so even when it came from a replaced client.
            if (image.width() >= 1 && image.height() > 0) {
                m_aspectRatios.insert(cameraId, double(image.width()) / double(image.height()));
                emit aspectRatiosChanged(m_aspectRatios);
            }
            reply(image);
        }));
}

void ProtectSession::prefetchAspectRatios()
{
    QStringList missing;
    for (const WebhookMapping& mapping : m_env.settings.mappings()) {
        const std::optional<QString>& id = mapping.protectCameraId;
        // Skips cameras whose ratio is known, those an earlier prefetch still has in hand, and
        // those that several mappings share.
        if (id && !m_aspectRatios.contains(*id) && !m_prefetching.contains(*id) && !missing.contains(*id)) {
            missing.append(*id);
        }
    }
    if (missing.isEmpty()) {
        return;
    }
    // All are marked before the first request, so a second call during the chain does not queue
    // them again.
    for (const QString& id : std::as_const(missing)) {
        m_prefetching.insert(id);
    }
    prefetchNext(std::move(missing));
}

// One snapshot at a time; the snapshot itself records the ratio.
void ProtectSession::prefetchNext(QStringList cameraIds)
{
    if (cameraIds.isEmpty()) {
        return;
    }
    const QString id = cameraIds.takeFirst();
    // The callback ignores the image, so a failure does not stop the chain. The failed camera
    // loses its mark and is tried again at the next prefetch.
    snapshot(id, prefetchMaxAge, this, [this, id, rest = std::move(cameraIds)](std::optional<QImage>) {
        m_prefetching.remove(id);
        prefetchNext(rest);
    });
}

void ProtectSession::setCameras(QList<ProtectCamera> cameras)
{
    m_cameras = std::move(cameras);
    emit camerasChanged(m_cameras);
}

void ProtectSession::setLastError(const std::optional<QString>& error)
{
    // Repeating the same error emits nothing, so callers may set it without checking first.
    if (error == m_lastError) {
        return;
    }
    m_lastError = error;
    emit lastErrorChanged(m_lastError);
}

// Counts the request when the callback is wrapped, not when it runs. Each wrapped callback must
// therefore run exactly once, or the count stays wrong and a replaced client is kept until the
// session ends.
template <typename Result>
std::function<void(Result)> ProtectSession::tracked(ProtectClient* client, std::function<void(Result)> done)
{
    ++m_pendingRequests[client];
    return [this, client, done = std::move(done)](Result result) {
        // The callback runs before the release, so the client it was asked through is not yet
        // given up.
        done(std::move(result));
        released(client);
    };
}

void ProtectSession::retire(ProtectClient* client)
{
    client->invalidate();
    m_retired.insert(client);
    // value() gives 0 for a client without an entry, so an idle one is released at once; otherwise
    // its last answer does it.
    if (m_pendingRequests.value(client) == 0) {
        released(client);
    }
}

void ProtectSession::released(ProtectClient* client)
{
    auto pending = m_pendingRequests.find(client);
    // With two open requests the first answer lowers the count to 1 and returns; the second
    // reaches 0 and goes on. A client without an entry goes straight on.
    if (pending != m_pendingRequests.end() && --*pending > 0) {
        return;
    }
    m_pendingRequests.remove(client);
    // The current client is not in m_retired, so running out of requests only removes its counter.
    if (m_retired.remove(client)) {
        // Deferred, because this may be running inside a callback that the client itself is
        // making.
        client->deleteLater();
    }
}
