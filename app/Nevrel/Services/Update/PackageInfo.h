#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// The identity file inside every update package ("nevrel-package.json" at
// the package's top): which application it belongs to and which build it is.
// The package's signature covers it, so it is checked again after unpacking.
struct PackageInfo {
    static constexpr const char* fileName = "nevrel-package.json";

    QString applicationId;
    qint64 buildNumber = 0;
    QString buildIdentifier;
    QString shortVersion;

    static std::optional<PackageInfo> decode(QByteArrayView json);
    QByteArray encode() const;
};
