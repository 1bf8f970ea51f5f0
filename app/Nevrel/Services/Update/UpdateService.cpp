/*
 * Runs one update attempt as a chain of asynchronous steps. A check fetches the manifest and keeps
 * it in m_manifest when it offers a newer build; installUpdate then downloads the package that
 * manifest names, verifies it in memory and hands it to install, which stages, unpacks, checks and
 * installs it before starting the new build. m_busy keeps checks and further installs out while
 * one is running, and m_checkGeneration discards answers of superseded checks. Progress and
 * failures leave through setState and the signals, and a failed install keeps the manifest so that
 * it can be tried again.
 */
#include "Services/Update/UpdateService.h"

#include "Platform/ProcessLauncher.h"
#include "Services/Update/PackageInfo.h"
#include "Services/Update/PackageUnpacker.h"
#include "Services/Update/UpdateVerifier.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#ifndef NEVREL_BUILD_NUMBER
// With 0 as the running number, the number test in install() lets packages from build 1 upwards
// through; the identifiers are still compared.
#define NEVREL_BUILD_NUMBER 0
#endif
#ifndef NEVREL_UPDATE_MANIFEST_URL
#define NEVREL_UPDATE_MANIFEST_URL ""
#endif
#ifndef NEVREL_UPDATE_PUBLIC_KEY
#define NEVREL_UPDATE_PUBLIC_KEY ""
#endif
#ifndef NEVREL_APPLICATION_ID
#define NEVREL_APPLICATION_ID "com.quillory.Nevrel"
#endif

namespace {

std::optional<QUrl> secureUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

std::optional<QByteArray> readFile(const QString& path, qint64 limit)
{
    QFile file(path);
    // The size is tested before reading, so an oversized file is not loaded into memory. A file of
    // exactly `limit` bytes still passes.
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit) {
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace

UpdateConfiguration UpdateConfiguration::ofThisBuild()
{
    UpdateConfiguration configuration;
    configuration.manifestUrl = QStringLiteral(NEVREL_UPDATE_MANIFEST_URL);
    configuration.publicKeyBase64 = QStringLiteral(NEVREL_UPDATE_PUBLIC_KEY);
    configuration.buildNumber = NEVREL_BUILD_NUMBER;
    // Unlike the other values, this one has no fallback above: the build has to define it as a
    // string literal.
    configuration.buildIdentifier = QStringLiteral(NEVREL_BUILD_IDENTIFIER);
    configuration.applicationId = QStringLiteral(NEVREL_APPLICATION_ID);
    return configuration;
}

UpdateService::UpdateService(UpdateConfiguration configuration, UpdateInstallation installation, UpdateStaging staging,
                             ProcessLauncher& launcher, QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_installation(std::move(installation))
    , m_staging(std::move(staging))
    , m_network(new QNetworkAccessManager(this))
    , m_launcher(launcher)
{
    // Requests start on https (see secureUrl), so this policy follows redirects to other https
    // addresses and ends the reply with an error when one leads down to http.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_network->setCookieJar(nullptr);
}

UpdateService::~UpdateService() = default;

void UpdateService::setTlsConfiguration(const QSslConfiguration& configuration)
{
    m_tls = configuration;
}

void UpdateService::removeLeftovers()
{
    const int removed = m_staging.removeLeftovers();
    if (removed > 0) {
        qInfo().noquote() << QStringLiteral("Update: %1 liegengebliebene Update-Ordner entfernt").arg(removed);
    }
}

// Starts a request past the cache in both directions, so a check sees the manifest the server has
// now. The caller owns the reply and must release it.
QNetworkReply* UpdateService::get(const QString& url, int timeoutMs, qint64 maxBytes)
{
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // The timeout counts time without transferred data, not the whole duration: a large package
    // may take longer than 120 seconds as long as bytes keep arriving.
    request.setTransferTimeout(timeoutMs);
    if (m_tls) {
        request.setSslConfiguration(*m_tls);
    }
    QNetworkReply* reply = m_network->get(request);
    // A server that announces or sends more than the limit is cut off.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
        // `total` is -1 while the length is unknown; then the received bytes alone decide. With a
        // limit of 65536, an announced length of 70000 ends the transfer at the first progress
        // signal.
        if (received > maxBytes || total > maxBytes) {
            // The mark has to be set before abort(), which emits finished() at once; the handlers
            // read it to tell an oversized answer from a network error.
            reply->setProperty("nevrelTooLarge", true);
            reply->abort();
        }
    });
    return reply;
}

void UpdateService::checkForUpdates()
{
    // The early returns here send no checkFinished, so callers must not wait for that signal after
    // each call.
    if (m_busy || !isEnabled()) {
        return;
    }
    const auto url = secureUrl(m_configuration.manifestUrl);
    if (!url) {
        return;
    }
    // A known offer stays visible while it is checked again; Checking is shown just when there is
    // none.
    if (!m_manifest) {
        setState(UpdateState::checking());
    }
    // The lambda keeps this check's number. If check 2 starts before the answer to check 1
    // arrives, 1 no longer matches the counter and that answer is dropped.
    const quint64 generation = ++m_checkGeneration;
    QNetworkReply* reply = get(url->toString(), 15000, maxManifestBytes);
    QPointer<UpdateService> self(this);
    connect(reply, &QNetworkReply::finished, this, [self, reply, generation] {
        // Deletion waits for the event loop, so the handler below can still read the reply.
        reply->deleteLater();
        if (self) {
            self->onManifestReply(reply, generation);
        }
    });
}

void UpdateService::onManifestReply(QNetworkReply* reply, quint64 generation)
{
    // A newer check has started since: its answer decides, not this one.
    if (generation != m_checkGeneration) {
        return;
    }
    // An install began while the check ran; it owns the state now.
    if (m_busy) {
        return;
    }
    std::optional<UpdateManifest> manifest;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status == 200) {
        manifest = UpdateManifest::decode(reply->readAll());
    }
    if (!manifest) {
        QString description;
        // Status 0 means no HTTP answer came at all. A 404 falls into the second case, and a 200
        // whose body does not decode reaches the last.
        if (reply->error() != QNetworkReply::NoError && status == 0) {
            description = QStringLiteral("Netzwerkfehler (%1)").arg(int(reply->error()));
        } else if (status != 200 || reply->property("nevrelTooLarge").toBool()) {
            description = UpdateError::of(UpdateErrorKind::BadResponse).description();
        } else {
            description = QStringLiteral("Antwort des Servers nicht lesbar.");
        }
        qWarning().noquote() << QStringLiteral("Update check failed: ") + description;
        // A failed check is logged but not shown as Failed. An earlier offer survives it; without
        // one, Checking has to be taken back.
        if (!m_manifest) {
            setState(UpdateState::idle());
        }
        emit checkFinished();
        return;
    }
    if (manifest->isNewerThan(m_configuration.buildNumber, m_configuration.buildIdentifier)) {
        // The manifest is set before the state, so a stateChanged listener that reads
        // availableManifest() finds the one belonging to the new state.
        setManifest(manifest);
        setState(UpdateState::available(manifest->buildNumber, manifest->shortVersion));
    } else {
        setManifest(std::nullopt);
        setState(UpdateState::upToDate());
    }
    emit checkFinished();
}

void UpdateService::installUpdate()
{
    if (m_busy || !m_manifest) {
        return;
    }
    // The copy travels with the download, so the package is judged by the manifest it was
    // requested for.
    const UpdateManifest manifest = *m_manifest;
    const auto url = secureUrl(manifest.url);
    if (!url) {
        setState(UpdateState::failed(UpdateError::of(UpdateErrorKind::InsecureAddress).description()));
        return;
    }
    if (!canInstall()) {
        failInstall(UpdateInstallation::notSelfUpdatingText());
        return;
    }
    // Set before the state changes: a listener that calls checkForUpdates or installUpdate from
    // stateChanged is then turned away, and a check still under way cannot overwrite the progress.
    m_busy = true;
    setState(UpdateState::downloading());
    QNetworkReply* reply = get(url->toString(), 120000, maxPackageBytes);
    QPointer<UpdateService> self(this);
    connect(reply, &QNetworkReply::finished, this, [self, reply, manifest] {
        reply->deleteLater();
        if (self) {
            self->onPackageReply(reply, manifest);
        }
    });
}

void UpdateService::onPackageReply(QNetworkReply* reply, UpdateManifest manifest)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        // An oversized answer or one that broke off after its 200 status counts as a bad response;
        // the network text is for requests that got no status.
        const QString description =
            status == 0 && !reply->property("nevrelTooLarge").toBool()
                ? QStringLiteral("Download fehlgeschlagen (Netzwerkfehler %1).").arg(int(reply->error()))
                : UpdateError::of(UpdateErrorKind::BadResponse).description();
        failInstall(description);
        // Cleared after the Failed state has gone out, so listeners of that signal still see
        // isBusy() as true.
        m_busy = false;
        return;
    }
    const QByteArray package = reply->readAll();
    if (const auto error =
            UpdateVerifier::verify(package, manifest.sha256, manifest.signature, m_configuration.publicKeyBase64)) {
        failInstall(error->description());
        m_busy = false;
        return;
    }
    setState(UpdateState::installing());
    if (const auto error = install(package, manifest)) {
        failInstall(error->description());
    }
    // On success the state stays Installing while the application quits, or is
    // InstalledRestartNeeded if the new build did not start.
    m_busy = false;
}

// Runs from staging to relaunch in one synchronous call. m_installation gets the files only after
// the checks have passed. An empty result means the new version is in place, even if starting it
// failed.
std::optional<UpdateError> UpdateService::install(const QByteArray& package, const UpdateManifest& manifest)
{
    const auto attempt = m_staging.createAttempt();
    if (!attempt) {
        return UpdateError::installFailed(QStringLiteral("Privater Update-Ordner konnte nicht angelegt werden."));
    }
    // The attempt folder is only needed until the new version is in place.
    struct Cleanup {
        // The destructor runs on each return below, successful ones included, so
        // m_installation.install must be done with `extracted` when it returns.
        QString path;
        ~Cleanup() { QDir(path).removeRecursively(); }
    } cleanup{*attempt};

    const QString archive = *attempt + QStringLiteral("/update.tar.gz");
    const QString extracted = *attempt + QStringLiteral("/extracted");
    if (!UpdateStaging::writeExclusive(archive, package) || !QDir().mkdir(extracted)) {
        return UpdateError::installFailed(QStringLiteral("Update-Paket konnte nicht gespeichert werden."));
    }
    // Hashed again as it lies on disk, right before it is unpacked.
    const auto onDisk = readFile(archive, maxPackageBytes);
    // Trimmed and compared without regard to letter case, as in UpdateVerifier::verify, so a
    // digest accepted there is not refused here for its spelling.
    if (!onDisk || UpdateVerifier::sha256Hex(*onDisk).compare(manifest.sha256.trimmed(), Qt::CaseInsensitive) != 0) {
        return UpdateError::of(UpdateErrorKind::ChecksumMismatch);
    }
    if (const auto error = PackageUnpacker::unpack(archive, extracted)) {
        return error;
    }
    const auto infoBytes = readFile(extracted + QLatin1Char('/') + QLatin1String(PackageInfo::fileName), 64 * 1024);
    const QFileInfo executable(extracted + QStringLiteral("/bin/nevrel"));
    // isFile() follows links and is true for a link to a regular file, hence the separate
    // isSymLink() test.
    if (!infoBytes || !executable.isFile() || executable.isSymLink() || !executable.isExecutable()) {
        return UpdateError::of(UpdateErrorKind::NoAppInArchive);
    }
    const auto info = PackageInfo::decode(*infoBytes);
    if (!info || info->applicationId != m_configuration.applicationId) {
        return UpdateError::of(UpdateErrorKind::BundleIdentifierMismatch);
    }
    // The signed contents must be the build the manifest announced, and newer
    // than the running one: an older signed package never comes back.
    if (info->buildNumber != manifest.buildNumber || info->buildIdentifier != manifest.versionId ||
        info->buildNumber <= m_configuration.buildNumber || info->buildIdentifier == m_configuration.buildIdentifier) {
        return UpdateError::of(UpdateErrorKind::Downgrade);
    }
    // Read before the new version goes in, because the relaunched build is told which one it
    // replaced: for build 41 it gets "--replaced-build 41", and no arguments when the number is
    // unknown.
    const auto oldBuild = m_installation.runningBuild();
    if (const auto error = m_installation.install(extracted, info->buildNumber)) {
        return error;
    }
    qInfo().noquote() << QStringLiteral("Update: Version %1 installiert").arg(info->buildNumber);
    const QStringList arguments =
        oldBuild ? QStringList{QLatin1String(replacedBuildArgument), QString::number(*oldBuild)} : QStringList{};
    if (!m_launcher.startDetached(m_installation.currentExecutable(), arguments)) {
        // The new version is in place; only its start failed. The old code
        // keeps running until the user restarts.
        qWarning().noquote() << QStringLiteral("Update: neue Version installiert, Neustart nötig");
        setState(UpdateState::installedRestartNeeded());
        return std::nullopt;
    }
    // Emitted while m_busy is still true; onPackageReply clears it after this method returns.
    emit quitRequested();
    return std::nullopt;
}

// Leaves Failed for the offer that is still held, or for Idle without one; in other states it does
// nothing.
void UpdateService::dismissError()
{
    if (m_state.kind != UpdateState::Kind::Failed) {
        return;
    }
    if (m_manifest) {
        setState(UpdateState::available(m_manifest->buildNumber, m_manifest->shortVersion));
    } else {
        setState(UpdateState::idle());
    }
}

void UpdateService::failInstall(const QString& message)
{
    qWarning().noquote() << QStringLiteral("Update install failed: ") + message;
    setState(UpdateState::failed(message));
}

void UpdateService::setState(UpdateState state)
{
    // Equal states send no signal: asking twice for an install from the same insecure address
    // reports the failure once.
    if (m_state == state) {
        return;
    }
    m_state = std::move(state);
    emit stateChanged(m_state);
}

void UpdateService::setManifest(std::optional<UpdateManifest> manifest)
{
    // A repeated check that brings the same manifest does not notify listeners again.
    if (m_manifest == manifest) {
        return;
    }
    m_manifest = std::move(manifest);
    emit availableManifestChanged();
}
