/*
 * Decodes the server's description of an update and decides whether to offer it. Decoding checks
 * the types first and fills a manifest only afterwards, so callers get a complete manifest or
 * nothing.
 */
#include "Services/Update/UpdateManifest.h"

#include "AppCore/JsonRead.h"

std::optional<UpdateManifest> UpdateManifest::decode(QByteArrayView json)
{
    const auto object = JsonRead::parseObject(json);
    if (!object) {
        return std::nullopt;
    }
    const auto versionId = JsonRead::string(*object, u"versionId");
    const auto buildNumber = JsonRead::integer(*object, u"buildNumber");
    const auto url = JsonRead::string(*object, u"url");
    const auto sha256 = JsonRead::string(*object, u"sha256");
    const auto signature = JsonRead::string(*object, u"signature");
    if (!versionId.isPresent() || !buildNumber.isPresent() || !url.isPresent() || !sha256.isPresent() ||
        !signature.isPresent()) {
        return std::nullopt;
    }
    // Optional keys may be missing or null, never of another type.
    const auto shortVersion = JsonRead::string(*object, u"shortVersion");
    const auto notes = JsonRead::string(*object, u"notes");
    if (shortVersion.isWrongType() || notes.isWrongType()) {
        return std::nullopt;
    }
    UpdateManifest manifest;
    manifest.versionId = versionId.value;
    manifest.buildNumber = buildNumber.value;
    // Absent stays distinct from empty here, so readers can choose a fallback wording.
    manifest.shortVersion = shortVersion.optional();
    manifest.url = url.value;
    manifest.sha256 = sha256.value;
    manifest.signature = signature.value;
    manifest.notes = notes.optional();
    return manifest;
}

// The number must be strictly greater: with build 41 running, 42 can pass and 41 cannot. The
// signature is only tested for being non-empty, not verified here.
bool UpdateManifest::isNewerThan(qint64 runningBuildNumber, const QString& runningIdentifier) const
{
    return buildNumber > runningBuildNumber && versionId != runningIdentifier && !signature.isEmpty();
}
