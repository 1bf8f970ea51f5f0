#pragma once

#include "Services/Tunnel/Common/TunnelConfigSummary.h"
#include "Services/Tunnel/Common/TunnelMode.h"
#include "Services/Tunnel/Store/TunnelLastConnection.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What the application remembers about its tunnel besides the
// configuration text (which lives in the keychain store): the user's mode,
// the imported file's name and summary, and the last working connection.
struct TunnelRecord {
    // Without arguments: the empty record (automatic, nothing stored).
    TunnelRecord(TunnelMode mode = TunnelMode::automatic, std::optional<QString> fileName = std::nullopt,
                 std::optional<TunnelConfigSummary> summary = std::nullopt,
                 std::optional<TunnelLastConnection> lastConnection = std::nullopt)
        : mode(mode)
        , fileName(std::move(fileName))
        , summary(std::move(summary))
        , lastConnection(std::move(lastConnection))
    {
    }

    TunnelMode mode;
    std::optional<QString> fileName;
    std::optional<TunnelConfigSummary> summary;
    std::optional<TunnelLastConnection> lastConnection;

    bool operator==(const TunnelRecord&) const = default;

    // A configuration is stored exactly when there is a summary.
    bool hasConfiguration() const { return summary.has_value(); }
    // Whether the record names a configuration at all (summary or file name).
    bool namesConfiguration() const { return summary.has_value() || fileName.has_value(); }

    // The record from its stored JSON; absent bytes, or bytes that are no
    // JSON object, give the empty record. A single bad field takes its
    // default and leaves the others.
    static TunnelRecord decode(const std::optional<QByteArray>& data);
    // The stored JSON form; nothing when a value cannot be written.
    std::optional<QByteArray> encoded() const;
    // Without the keychain text a record may name no configuration: the
    // mode stays, everything else goes.
    TunnelRecord reconciled(bool hasKeychainItem) const;
};
