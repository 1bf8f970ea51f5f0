#pragma once

#include "DurududOzo/ProtectResult.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// Where and in which format a camera accepts talkback audio, as the
// console describes it in reply to a talkback-session request.
class TalkbackSession {
public:
    static constexpr quint16 defaultPort = 7004;
    // How many user-perceived characters of the reply `raw` keeps.
    static constexpr int rawCharacterLimit = 500;

    // Reads the console's reply. Every failure is ProtectError::decoding().
    static ProtectResult<TalkbackSession> parse(QByteArrayView body);

    // Takes the values as given and derives host and port from `url`;
    // fails with ProtectError::decoding() when the URL gives no endpoint.
    static ProtectResult<TalkbackSession> make(const QString& url, const QString& codec, qint64 samplingRate,
                                               qint64 bitsPerSample, const QString& raw);

    // The endpoint URL as the console sent it.
    const QString& url() const { return m_url; }
    // Codec name as sent ("opus", "aac"); empty when absent.
    const QString& codec() const { return m_codec; }
    // Hertz; 0 when absent.
    qint64 samplingRate() const { return m_samplingRate; }
    // 16 when absent.
    qint64 bitsPerSample() const { return m_bitsPerSample; }
    // Host from the URL: an IPv6 address without brackets, case as sent.
    const QString& host() const { return m_host; }
    quint16 port() const { return m_port; }
    // The start of the reply body, for the log.
    const QString& raw() const { return m_raw; }

    bool operator==(const TalkbackSession&) const = default;

private:
    struct Endpoint {
        QString host;
        quint16 port = defaultPort;
    };
    // Host and port of an endpoint URL: rtp:// or udp:// or no scheme, then
    // host[:port] only (no path, query or user part); IPv6 in brackets.
    static std::optional<Endpoint> endpoint(QStringView url);

    TalkbackSession() = default;

    QString m_url;
    QString m_codec;
    qint64 m_samplingRate = 0;
    qint64 m_bitsPerSample = 16;
    QString m_host;
    quint16 m_port = defaultPort;
    QString m_raw;
};
