#pragma once

#include <QMetaType>
#include <QString>

// The one failure type of the console client. Its German description is
// shown to the user unchanged (settings, wizard, status display).
class ProtectError {
public:
    enum class Kind {
        http, // the console answered with a status that is not 2xx, 401 or 403
        unreachable, // transport failure; carries the transport's own text
        invalidHost, // the console address gives no URL
        unauthorized, // 401 or 403: the API key was refused
        certificateChanged, // the console presented another certificate than the pinned one
        decoding, // the reply did not have the expected form
    };

    ProtectError() = default;

    static ProtectError http(int statusCode) { return ProtectError(Kind::http, statusCode, {}); }
    static ProtectError unreachable(const QString& detail) { return ProtectError(Kind::unreachable, 0, detail); }
    static ProtectError invalidHost() { return ProtectError(Kind::invalidHost); }
    static ProtectError unauthorized() { return ProtectError(Kind::unauthorized); }
    static ProtectError certificateChanged() { return ProtectError(Kind::certificateChanged); }
    static ProtectError decoding() { return ProtectError(Kind::decoding); }

    Kind kind() const { return m_kind; }
    // The HTTP status of an `http` error; 0 for every other kind.
    int statusCode() const { return m_statusCode; }
    // The transport text of an `unreachable` error; empty for every other kind.
    const QString& detail() const { return m_detail; }

    QString errorDescription() const;

    // Kinds with a payload are equal when their payloads are equal.
    bool operator==(const ProtectError&) const = default;

private:
    explicit ProtectError(Kind kind, int statusCode = 0, QString detail = {})
        : m_kind(kind)
        , m_statusCode(statusCode)
        , m_detail(std::move(detail))
    {
    }

    Kind m_kind = Kind::decoding;
    int m_statusCode = 0;
    QString m_detail;
};

Q_DECLARE_METATYPE(ProtectError)
