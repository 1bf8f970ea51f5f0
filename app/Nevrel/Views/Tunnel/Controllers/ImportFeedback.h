#pragma once

#include "Services/Tunnel/Store/TunnelImporter.h"
#include "Services/Tunnel/Store/TunnelRecord.h"

#include <QString>

#include <optional>

// The outcome of one WireGuard import as the tunnel pages show it: taken
// (with the peer endpoint and maybe a warning) or refused (with the German
// message).
struct ImportFeedback {
    enum class Kind { imported, failed };
    Kind kind = Kind::failed;
    // imported: the endpoint of the stored summary; failed: the message.
    QString text;
    // imported only: the import check's warning.
    std::optional<QString> warning;

    static ImportFeedback imported(QString endpoint, std::optional<QString> warning = std::nullopt)
    {
        return {Kind::imported, std::move(endpoint), std::move(warning)};
    }
    static ImportFeedback failed(QString message) { return {Kind::failed, std::move(message), std::nullopt}; }
    // The importer's answer.
    static ImportFeedback from(const TunnelImporter::Result& result);

    // The wizard's tunnel page: the last import there, else the stored
    // configuration as a plain success, else nothing.
    static std::optional<ImportFeedback> forTunnelStep(const std::optional<ImportFeedback>& last,
                                                       const TunnelRecord& record);

    // Whether the line is the green check line (imported without warning).
    bool isSuccessLine() const { return kind == Kind::imported && !warning; }
    // The one line shown: "Passt. Gegenstelle: <endpoint>", the warning or
    // the message.
    QString line() const;
    // The full text as tooltip: "Gegenstelle: <endpoint>", the warning or
    // the message.
    QString toolTip() const;

    bool operator==(const ImportFeedback&) const = default;
};
