#pragma once

#include "Services/Update/UpdateError.h"
#include "Services/Update/UpdateInstallation.h"
#include "Services/Update/UpdateManifest.h"
#include "Services/Update/UpdateStaging.h"
#include "Services/Update/UpdateState.h"

#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QStringList>

#include <functional>
#include <optional>

class ProcessLauncher;
class QNetworkAccessManager;
class QNetworkReply;

// What the build says about updates. An empty manifest address or key
// switches update checks off.
struct UpdateConfiguration {
    QString manifestUrl; // https only
    QString publicKeyBase64; // Ed25519, 32 bytes
    qint64 buildNumber = 0; // the running build
    QString buildIdentifier; // the running build's UUID
    QString applicationId; // what a package must belong to

    // From the build configuration of this program.
    static UpdateConfiguration ofThisBuild();
    bool isEnabled() const { return !manifestUrl.isEmpty() && !publicKeyBase64.isEmpty(); }
};

// The self-update: fetches the manifest, decides whether the offered build
// is newer, and on request downloads, verifies, unpacks and installs the
// package beside the running version, then starts the new one. It never
// asks the user anything; the application shows `state`.
class UpdateService : public QObject {
    Q_OBJECT
public:
    // Largest manifest and package read; anything bigger is a bad response.
    static constexpr qint64 maxManifestBytes = 64 * 1024;
    static constexpr qint64 maxPackageBytes = 512LL * 1024 * 1024;
    // The argument the relaunched build gets, followed by the old build number.
    static constexpr const char* replacedBuildArgument = "--replaced-build";

    // `launcher` starts the new build and outlives the service.
    UpdateService(UpdateConfiguration configuration, UpdateInstallation installation, UpdateStaging staging,
                  ProcessLauncher& launcher, QObject* parent = nullptr);
    ~UpdateService() override;

    // Tests trust their own certificate authority.
    void setTlsConfiguration(const QSslConfiguration& configuration);

    const UpdateState& state() const { return m_state; }
    const std::optional<UpdateManifest>& availableManifest() const { return m_manifest; }
    bool isBusy() const { return m_busy; }
    bool isEnabled() const { return m_configuration.isEnabled(); }
    // Whether this copy may replace itself (see UpdateInstallation).
    bool canInstall() const { return m_installation.isSelfUpdating(); }

    void checkForUpdates();
    void installUpdate();
    void dismissError();

    // Removes the attempt folders of earlier runs; called once at start.
    void removeLeftovers();

signals:
    void stateChanged(const UpdateState& state);
    void availableManifestChanged();
    // The newest check has its answer (whatever it was).
    void checkFinished();
    // The new build started: the application should quit now.
    void quitRequested();

private:
    QNetworkReply* get(const QString& url, int timeoutMs, qint64 maxBytes);
    void onManifestReply(QNetworkReply* reply, quint64 generation);
    void onPackageReply(QNetworkReply* reply, UpdateManifest manifest);
    std::optional<UpdateError> install(const QByteArray& package, const UpdateManifest& manifest);
    void setState(UpdateState state);
    void setManifest(std::optional<UpdateManifest> manifest);
    void failInstall(const QString& message);

    UpdateConfiguration m_configuration;
    UpdateInstallation m_installation;
    UpdateStaging m_staging;
    QNetworkAccessManager* m_network;
    std::optional<QSslConfiguration> m_tls;
    ProcessLauncher& m_launcher;
    UpdateState m_state;
    std::optional<UpdateManifest> m_manifest;
    bool m_busy = false;
    // Each check takes the next number; only the newest check's answer counts.
    quint64 m_checkGeneration = 0;
};
