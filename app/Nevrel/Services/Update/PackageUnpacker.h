#pragma once

#include "Services/Update/UpdateError.h"

#include <QString>

#include <optional>

// Unpacks a verified update package (a compressed tar) into an empty folder,
// refusing anything that could reach outside it: absolute paths, "..",
// hard links, device files, and symbolic links whose target leaves the
// folder. Permissions are kept without set-id bits; owners are not.
class PackageUnpacker {
public:
    // Nothing on success; the folder may hold a partial tree on failure.
    static std::optional<UpdateError> unpack(const QString& archivePath, const QString& destination);

    // Whether `entryPath` (as stored in the archive) stays inside the
    // destination: relative, no "..", not empty.
    static bool isSafeEntryPath(const QString& entryPath);
    // Whether a link stored at `entryPath` pointing at `target` resolves
    // inside the destination.
    static bool isSafeLinkTarget(const QString& entryPath, const QString& target);
};
