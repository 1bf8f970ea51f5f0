#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// What the update server says about the build it offers. Only ever decoded:
// unknown keys are ignored, a missing required key or a value of the wrong
// type fails the whole decode.
struct UpdateManifest {
    QString versionId;
    qint64 buildNumber = 0;
    std::optional<QString> shortVersion;
    QString url;
    QString sha256;
    QString signature;
    std::optional<QString> notes;

    static std::optional<UpdateManifest> decode(QByteArrayView json);

    // Whether this is a build to offer to the running one: a greater build
    // number, another identifier and a signature at all. The download
    // address plays no part in the decision.
    bool isNewerThan(qint64 runningBuildNumber, const QString& runningIdentifier) const;

    friend bool operator==(const UpdateManifest&, const UpdateManifest&) = default;
};
