/*
 * Compares the fingerprint of a server's certificate with a pin, with one lock around the pin, the
 * flags and the callback. After construction only admit changes the pin or notes a changed
 * certificate; matchesPin just reads. Invalidation is one-way, as nothing here clears the flag.
 */
#include "DurududOzo/PinnedCertificateCheck.h"

#include "DurududOzo/CertificatePinning.h"

#include <QMutexLocker>

PinnedCertificateCheck::PinnedCertificateCheck(std::optional<QString> pin, FingerprintCallback onNewFingerprint)
    : m_pin(std::move(pin))
    , m_onNewFingerprint(std::move(onNewFingerprint))
{
}

bool PinnedCertificateCheck::admit(const QSslCertificate& peer)
{
    if (peer.isNull()) {
        return false;
    }
    const QString presented = CertificatePinning::fingerprint(peer.toDer());
    FingerprintCallback notify;
    {
        QMutexLocker locker(&m_lock);
        if (m_invalidated) {
            return false;
        }
        // Deciding and storing happen under the same lock, so of two simultaneous first handshakes
        // the second is measured against the pin the first one set.
        const PinDecision decision = CertificatePinning::decide(presented, m_pin);
        switch (decision.kind()) {
        case PinDecision::Kind::trust:
            return true;
        case PinDecision::Kind::reject:
            m_sawChangedCertificate = true;
            return false;
        case PinDecision::Kind::trustAndRemember:
            m_pin = decision.fingerprint();
            notify = m_onNewFingerprint;
            break;
        }
    }
    // Called on a copy after the lock is released: QMutex is not recursive, so a callback that
    // asks for pinnedFingerprint would otherwise deadlock.
    if (notify) {
        notify(presented);
    }
    return true;
}

bool PinnedCertificateCheck::matchesPin(const QSslCertificate& peer) const
{
    if (peer.isNull()) {
        return false;
    }
    const QString presented = CertificatePinning::fingerprint(peer.toDer());
    QMutexLocker locker(&m_lock);
    // Without a pin nothing matches, unlike in admit.
    return m_pin && *m_pin == presented;
}

std::optional<QString> PinnedCertificateCheck::pinnedFingerprint() const
{
    QMutexLocker locker(&m_lock);
    return m_pin;
}

bool PinnedCertificateCheck::sawChangedCertificate() const
{
    QMutexLocker locker(&m_lock);
    return m_sawChangedCertificate;
}

bool PinnedCertificateCheck::isInvalidated() const
{
    QMutexLocker locker(&m_lock);
    return m_invalidated;
}

void PinnedCertificateCheck::invalidate()
{
    QMutexLocker locker(&m_lock);
    m_invalidated = true;
}

void PinnedCertificateCheck::setOnNewFingerprint(FingerprintCallback callback)
{
    QMutexLocker locker(&m_lock);
    m_onNewFingerprint = std::move(callback);
}
