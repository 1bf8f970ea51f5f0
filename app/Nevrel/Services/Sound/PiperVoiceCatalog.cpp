/*
 * Reads the voice catalog from JSON, checks it, and answers which voices may be offered and where
 * their files are downloaded from. load() reads the file and leaves the rest to fromJson(), which
 * checks the hub and revision, then the licences, then the voices that refer to them, and refuses
 * the whole catalog at the first fault. Voices not allowed for redistribution stay in m_all but
 * are filtered out of the lookups and menus. The default voice is checked last, and defaultVoice()
 * and menuOrder() rely on that check.
 */
#include "Services/Sound/PiperVoiceCatalog.h"

#include "AppCore/JsonRead.h"

#include <QFile>
#include <QHash>
#include <QSet>

namespace {

// Stores the reason if the caller wants one; a null `error` is allowed. The result is false in
// each case, and the callers return their own empty value.
bool fail(QString* error, const QString& reason)
{
    if (error) {
        *error = reason;
    }
    return false;
}

// Upper-case digits are refused, so a caller that accepts them must lower the text first, as
// voiceFileFrom() does with digests.
bool isLowerHex(QStringView text, qsizetype length)
{
    if (text.size() != length) {
        return false;
    }
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) {
            return false;
        }
    }
    return true;
}

// A relative "/"-separated path without empty, "." or ".." components.
bool isSafeRelativePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\')) {
        return false;
    }
    // Empty parts are kept by split(), so "a//b" and "a/" are refused as well as "a/../b".
    const QStringList parts = path.split(u'/');
    for (const QString& part : parts) {
        if (part.isEmpty() || part == u"." || part == u"..") {
            return false;
        }
    }
    return true;
}

// https, or plain http on this machine only (a local mirror). Every file is
// checked against its digest either way.
bool isAllowedHub(const QString& hub)
{
    const QUrl url(hub, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    if (url.scheme() == u"https") {
        return true;
    }
    // QUrl gives an IPv6 host without its square brackets, hence the bare "::1".
    const QString host = url.host();
    return url.scheme() == u"http" && (host == u"127.0.0.1" || host == u"::1" || host == u"localhost");
}

std::optional<VoiceFile> voiceFileFrom(const QJsonValue& value)
{
    const auto object = JsonRead::object(value);
    if (!object.isPresent()) {
        return std::nullopt;
    }
    const auto path = JsonRead::string(object.value, u"path");
    const auto size = JsonRead::integer(object.value, u"size");
    const auto sha256 = JsonRead::string(object.value, u"sha256");
    // Only the path is required. A missing size or digest is accepted and becomes 0 or an empty
    // text, but one of the wrong JSON type refuses the file.
    if (!path.isPresent() || !isSafeRelativePath(path.value) || size.isWrongType() || sha256.isWrongType()) {
        return std::nullopt;
    }
    VoiceFile file{path.value, size.valueOr(0), sha256.valueOr(QString()).toLower()};
    // A SHA-256 digest has 256 bits, which makes 64 hex digits. An empty digest passes, so a voice
    // can be listed before its files can be verified.
    if (file.size < 0 || (!file.sha256.isEmpty() && !isLowerHex(file.sha256, 64))) {
        return std::nullopt;
    }
    return file;
}

std::optional<VoiceLicense> licenseFrom(const QJsonValue& value)
{
    const auto object = JsonRead::object(value);
    if (!object.isPresent()) {
        return std::nullopt;
    }
    const auto name = JsonRead::string(object.value, u"name");
    const auto dataset = JsonRead::string(object.value, u"dataset");
    const auto allows = JsonRead::boolean(object.value, u"allowsRedistribution");
    // allowsRedistribution must be stated, since it decides whether a voice is offered; there is
    // no default to fall back on. The address and the attribution may be missing.
    if (!name.isPresent() || !dataset.isPresent() || !allows.isPresent()) {
        return std::nullopt;
    }
    return VoiceLicense{name.value, dataset.value, JsonRead::string(object.value, u"url").valueOr(QString()),
                        allows.value, JsonRead::string(object.value, u"attribution").optional()};
}

} // namespace

std::optional<PiperVoiceCatalog> PiperVoiceCatalog::load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, QStringLiteral("Stimmenkatalog %1 nicht lesbar: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    return fromJson(file.readAll(), error);
}

std::optional<PiperVoiceCatalog> PiperVoiceCatalog::fromJson(QByteArrayView bytes, QString* error)
{
    const auto top = JsonRead::parseObject(bytes);
    if (!top) {
        fail(error, QStringLiteral("Stimmenkatalog ist kein JSON-Objekt"));
        return std::nullopt;
    }
    PiperVoiceCatalog catalog;
    catalog.m_hub = JsonRead::string(*top, u"hub").valueOr(QString());
    catalog.m_revision = JsonRead::string(*top, u"revision").valueOr(QString());
    // An empty hub means it is not known and is accepted. Otherwise the closing "/" is required
    // because url() appends the revision directly to it.
    if (!catalog.m_hub.isEmpty() && (!isAllowedHub(catalog.m_hub) || !catalog.m_hub.endsWith(u'/'))) {
        fail(error, QStringLiteral("Stimmenkatalog: \"hub\" muss eine https-Adresse mit \"/\" am Ende sein"));
        return std::nullopt;
    }
    // Like the hub, the revision may be empty; url() then returns nothing, though the voices can
    // still be listed.
    if (!catalog.m_revision.isEmpty() && !isLowerHex(catalog.m_revision, 40)) {
        fail(error, QStringLiteral("Stimmenkatalog: \"revision\" muss 40 Hex-Ziffern haben"));
        return std::nullopt;
    }

    // Read before the voices, which name their licence by key. An incomplete licence refuses the
    // catalog even if no voice uses it.
    QHash<QString, VoiceLicense> licenses;
    const auto licenseObject = JsonRead::object(*top, u"licenses");
    for (auto it = licenseObject.value.begin(); it != licenseObject.value.end(); ++it) {
        const auto license = licenseFrom(it.value());
        if (!license) {
            fail(error, QStringLiteral("Stimmenkatalog: Lizenz \"%1\" unvollständig").arg(it.key()));
            return std::nullopt;
        }
        licenses.insert(it.key(), *license);
    }

    QSet<QString> ids;
    const auto voices = JsonRead::array(*top, u"voices");
    for (const QJsonValue& element : voices.value) {
        // An element that is not an object becomes an empty one here, so it has no id and is
        // refused by the check below.
        const QJsonObject object = element.toObject();
        const QString id = JsonRead::string(object, u"id").valueOr(QString());
        const auto describe = [&](const QString& what) {
            return fail(error, QStringLiteral("Stimmenkatalog: Stimme \"%1\": %2").arg(id, what));
        };
        // Ids must be unique because voice() returns the first match, and a second voice with the
        // same id could not be reached.
        if (id.isEmpty() || ids.contains(id)) {
            describe(QStringLiteral("Kennung fehlt oder doppelt"));
            return std::nullopt;
        }
        const auto name = JsonRead::string(object, u"name");
        const auto quality = PiperQualities::fromRawValue(JsonRead::string(object, u"quality").valueOr(QString()));
        const auto sampleRate = JsonRead::integer(object, u"sampleRate");
        const auto model = voiceFileFrom(object.value(u"model"));
        const auto config = voiceFileFrom(object.value(u"config"));
        const auto licenseKey = JsonRead::string(object, u"license").valueOr(QString());
        // The upper bound also ensures that the rate fits the int it is converted to further down.
        if (!name.isPresent() || !quality || !sampleRate.isPresent() || sampleRate.value <= 0 ||
            sampleRate.value > 384000) {
            describe(QStringLiteral("Name, Qualität oder Abtastrate ungültig"));
            return std::nullopt;
        }
        // The two paths are tied together: a model "a/b.onnx" needs the configuration
        // "a/b.onnx.json".
        if (!model || !config || !model->path.endsWith(u".onnx") ||
            config->path != model->path + QStringLiteral(".json")) {
            describe(QStringLiteral("Modell- oder Konfigurationsdatei ungültig"));
            return std::nullopt;
        }
        // Checked here because licenses.value() would otherwise quietly give a default licence for
        // an unknown key.
        if (!licenses.contains(licenseKey)) {
            describe(QStringLiteral("unbekannte Lizenz"));
            return std::nullopt;
        }
        QStringList speakerNames;
        for (const QJsonValue& speaker : JsonRead::array(object, u"speakerNames").value) {
            // A name that is not a string is added as an empty one, so the names after it keep
            // their positions.
            speakerNames.append(speaker.toString());
        }
        // A missing count stays distinct from 0 and is handed to PiperVoice as no value.
        const auto count = JsonRead::integer(object, u"speakerCount").optional();
        const qint64 defaultSpeaker = JsonRead::integer(object, u"defaultSpeaker").valueOr(0);
        // Both numbers are clamped before they are narrowed to int, so a huge value cannot wrap
        // into a valid one; a count of 5000 becomes 1000. The lower bound of -1 for the default
        // speaker keeps a negative value negative, so that the range check below can refuse it
        // instead of taking it for speaker 0.
        PiperVoice voice(id, name.value, *quality, static_cast<int>(sampleRate.value), *model, *config,
                         licenses.value(licenseKey), speakerNames,
                         count ? std::optional<int>(static_cast<int>(std::clamp<qint64>(*count, 0, 1000)))
                               : std::nullopt,
                         static_cast<int>(std::clamp<qint64>(defaultSpeaker, -1, 1000)));
        // Checked on the finished voice, so the rule holds for the values it really keeps. With 3
        // speakers the default may be 0, 1 or 2.
        if (voice.speakerCount < 1 || voice.defaultSpeaker < 0 || voice.defaultSpeaker >= voice.speakerCount) {
            describe(QStringLiteral("Sprecherangaben ungültig"));
            return std::nullopt;
        }
        ids.insert(id);
        catalog.m_all.append(std::move(voice));
    }
    // voice() searches only the offered voices, so a default voice whose licence forbids
    // redistribution is refused like a missing one.
    if (!catalog.voice(defaultVoiceId)) {
        fail(error, QStringLiteral("Stimmenkatalog: Standardstimme \"%1\" fehlt").arg(defaultVoiceId));
        return std::nullopt;
    }
    return catalog;
}

QList<PiperVoice> PiperVoiceCatalog::offered() const
{
    QList<PiperVoice> voices;
    for (const PiperVoice& voice : m_all) {
        if (voice.license.allowsRedistribution) {
            voices.append(voice);
        }
    }
    return voices;
}

// The exact counterpart of offered(): each voice in m_all is in one of the two lists, and both
// keep the catalog's order.
QList<PiperVoice> PiperVoiceCatalog::excluded() const
{
    QList<PiperVoice> voices;
    for (const PiperVoice& voice : m_all) {
        if (!voice.license.allowsRedistribution) {
            voices.append(voice);
        }
    }
    return voices;
}

// The id of an excluded voice gives nothing, the same as an unknown id. The voice is returned as a
// copy, independent of the catalog.
std::optional<PiperVoice> PiperVoiceCatalog::voice(QStringView id) const
{
    for (const PiperVoice& voice : m_all) {
        if (voice.license.allowsRedistribution && voice.id == id) {
            return voice;
        }
    }
    return std::nullopt;
}

// The reference points into m_all, so it must not be used after the catalog is gone.
const PiperVoice& PiperVoiceCatalog::defaultVoice() const
{
    // fromJson refuses a catalog without the offered default voice.
    for (const PiperVoice& voice : m_all) {
        if (voice.license.allowsRedistribution && voice.id == defaultVoiceId) {
            return voice;
        }
    }
    qFatal("voice catalog without its default voice");
}

// The default voice is placed first and skipped in the loop, so it appears once. Offered voices A,
// default, B come out as default, A, B.
QList<PiperVoice> PiperVoiceCatalog::menuOrder() const
{
    QList<PiperVoice> voices{defaultVoice()};
    for (const PiperVoice& voice : offered()) {
        if (voice.id != defaultVoiceId) {
            voices.append(voice);
        }
    }
    return voices;
}

std::optional<QUrl> PiperVoiceCatalog::url(const VoiceFile& file) const
{
    if (m_hub.isEmpty() || m_revision.isEmpty()) {
        return std::nullopt;
    }
    // The address is the hub, the revision, "/" and the file's path joined as they are. Strict
    // parsing refuses characters that are not allowed in an address instead of repairing them.
    const QUrl url(m_hub + m_revision + u'/' + file.path, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

// Both files must pass, since a voice consists of its model and its configuration. With an unknown
// hub or revision, url() is empty and no voice is installable.
bool PiperVoiceCatalog::isInstallable(const PiperVoice& voice) const
{
    return voice.model.isVerifiable() && voice.config.isVerifiable() && url(voice.model) && url(voice.config);
}
