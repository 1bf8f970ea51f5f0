#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// What to do with the certificate a console presents, given the pin the
// client holds.
class PinDecision {
public:
    enum class Kind { trustAndRemember, trust, reject };

    static PinDecision trustAndRemember(const QString& fingerprint) { return {Kind::trustAndRemember, fingerprint}; }
    static PinDecision trust() { return {Kind::trust, {}}; }
    static PinDecision reject() { return {Kind::reject, {}}; }

    Kind kind() const { return m_kind; }
    // The fingerprint to remember; empty unless the kind is trustAndRemember.
    const QString& fingerprint() const { return m_fingerprint; }

    friend bool operator==(const PinDecision&, const PinDecision&) = default;

private:
    PinDecision(Kind kind, QString fingerprint)
        : m_kind(kind)
        , m_fingerprint(std::move(fingerprint))
    {
    }

    Kind m_kind;
    QString m_fingerprint;
};

// Certificate pinning by the SHA-256 of the certificate's DER bytes, written
// as 32 upper-case hex pairs joined by ":". Pins compare as exact text.
class CertificatePinning {
public:
    static QString fingerprint(QByteArrayView der);
    static PinDecision decide(const QString& presented, const std::optional<QString>& pinned);
};
