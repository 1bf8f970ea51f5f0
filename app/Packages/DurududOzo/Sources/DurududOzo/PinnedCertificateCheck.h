#pragma once

#include <QMutex>
#include <QSslCertificate>
#include <QString>

#include <functional>
#include <optional>

// The certificate check that every connection of one console client goes
// through (its HTTPS requests and its event WebSocket), with the state it
// keeps: the pin, whether a different certificate was ever presented, and
// whether the client was invalidated. Thread-safe; the fingerprint callback
// runs outside the lock.
class PinnedCertificateCheck {
public:
    using FingerprintCallback = std::function<void(const QString& fingerprint)>;

    PinnedCertificateCheck(std::optional<QString> pin, FingerprintCallback onNewFingerprint);

    // Decides on the server's own certificate during the handshake. Without
    // a pin the certificate becomes the pin and the callback hears of it; an
    // equal pin passes; a different one is refused and remembered. A null
    // certificate, or any certificate once invalidated, is refused without
    // touching the state.
    bool admit(const QSslCertificate& peer);
    // The second look once the connection is encrypted: only the pinned
    // certificate passes.
    bool matchesPin(const QSslCertificate& peer) const;

    std::optional<QString> pinnedFingerprint() const;
    bool sawChangedCertificate() const;
    bool isInvalidated() const;
    void invalidate();
    void setOnNewFingerprint(FingerprintCallback callback);

private:
    mutable QMutex m_lock; // guards everything below
    std::optional<QString> m_pin;
    bool m_sawChangedCertificate = false;
    bool m_invalidated = false;
    FingerprintCallback m_onNewFingerprint;
};
