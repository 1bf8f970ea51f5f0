#pragma once

#include "Services/Tunnel/Common/TunnelConfigSummary.h"

#include <QByteArrayView>
#include <QString>

// The tunnel library's verdict on a configuration text: usable with its
// summary, or not with a German text for the user.
class TunnelParseResult {
public:
    static TunnelParseResult valid(TunnelConfigSummary summary);
    static TunnelParseResult invalid(QString message);

    inline static const QString unexpectedReply = QStringLiteral("Unerwartete Antwort des Tunnel-Moduls.");
    inline static const QString notAConfiguration =
        QStringLiteral("Die Datei ist keine gültige WireGuard-Konfiguration.");

    // Reads the reply of the configuration check; never fails: an unusable
    // reply gives `invalid(unexpectedReply)`.
    static TunnelParseResult decode(QByteArrayView reply);

    bool isValid() const { return m_valid; }
    // Empty unless valid.
    const TunnelConfigSummary& summary() const { return m_summary; }
    // Empty unless invalid.
    const QString& message() const { return m_message; }

    bool operator==(const TunnelParseResult&) const = default;

private:
    TunnelParseResult() = default;

    bool m_valid = false;
    TunnelConfigSummary m_summary;
    QString m_message;
};
