#pragma once

#include "AppCore/Date.h"
#include "DurududOzo/ProtectCamera.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ConnectionRouter;
class ProtectClient;
class SettingsStore;
struct WebhookMapping;

// The application's one connection to the camera console. Owns the console
// API client and builds it from the settings, the keychain and the
// connection router, but only for a console whose certificate the user has
// confirmed: the API key never goes to a console that merely answered.
// Publishes the console's cameras and the last error, and serves stream
// addresses and snapshots with a cache each; learns every console camera's
// picture aspect ratio from its snapshots.
//
// Results of a request are kept only while the client that made it is
// still the published one. Main thread only.
class ProtectSession : public QObject {
    Q_OBJECT
public:
    static constexpr double requestTimeoutSeconds = 10.0;
    // Maximum age of the snapshots that teach the aspect ratios.
    static constexpr double prefetchMaxAge = 60.0;

    inline static const QString certificateUnconfirmedText =
        QStringLiteral("Bestätige das Zertifikat deiner Konsole: Einstellungen › Allgemein › Konsole › Ändern …");
    inline static const QString tunnelUnreachableText =
        QStringLiteral("Die Konsole ist über den Tunnel gerade nicht erreichbar.");
    // The console is set up, but its key lies in a locked keyring.
    inline static const QString keyringLockedText =
        QStringLiteral("Der Schlüsselbund ist gesperrt, der API-Schlüssel darin ist nicht lesbar. Entsperren: "
                       "Einstellungen › Allgemein › API-Schlüssel › Entsperren …");
    // The console is set up, but no keyring service runs to read its key
    // from: what to start, and that nothing else is needed.
    inline static const QString keyringMissingText = QStringLiteral(
        "Es läuft kein Schlüsselbund-Dienst, der API-Schlüssel ist nicht lesbar. Starte GNOME Keyring (Paket "
        "„gnome-keyring“) oder KeePassXC mit eingeschaltetem Secret Service – die App verbindet sich dann von "
        "selbst.");

    struct Environment {
        SettingsStore& settings;
        ConnectionRouter& router;
        // Nothing: the wall clock.
        std::function<Date()> clock;
    };

    using StreamCompletion = std::function<void(std::optional<QString>)>;
    using SnapshotCompletion = std::function<void(std::optional<QImage>)>;

    explicit ProtectSession(Environment environment, QObject* parent = nullptr);
    ~ProtectSession() override;

    // The current client; none while the console is not configured or its
    // certificate is not confirmed.
    ProtectClient* client() const { return m_client; }
    const QList<ProtectCamera>& cameras() const { return m_cameras; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    // Width / height of each console camera's picture, by camera id.
    const QHash<QString, double>& aspectRatios() const { return m_aspectRatios; }

    // Empties both caches and builds the client afresh from the settings;
    // with a client, reloads the cameras.
    void reconnect();
    // Reloads the cameras through the current client.
    void refreshCameras();
    // The console's event stream works through the current client: like a
    // request that succeeded, it clears the last error.
    void noteWorkingConnection();

    // The address to play for a camera entry: its own stream address,
    // normalized, or the console's link for its camera and quality; none
    // without either. `done` runs once, later, while `context` exists.
    void streamURL(const WebhookMapping& mapping, QObject* context, StreamCompletion done);
    // A snapshot of a console camera younger than `maxAge` seconds from the
    // cache, or a fresh one (0 always fetches); none when there is no
    // client or the fetch fails. `done` runs once, later, while `context`
    // exists.
    void snapshot(const QString& cameraId, double maxAge, QObject* context, SnapshotCompletion done);

signals:
    void clientChanged(ProtectClient* client);
    void camerasChanged(const QList<ProtectCamera>& cameras);
    void lastErrorChanged(const std::optional<QString>& error);
    void aspectRatiosChanged(const QHash<QString, double>& ratios);

private:
    struct CachedSnapshot {
        QImage image;
        Date fetched;
    };

    void publishClient(ProtectClient* client);
    void setCameras(QList<ProtectCamera> cameras);
    void setLastError(const std::optional<QString>& error);
    void prefetchAspectRatios();
    void prefetchNext(QStringList cameraIds);

    // Every request goes through here, so that a replaced client lives on
    // (invalidated) until its last answer has come back.
    template <typename Result>
    std::function<void(Result)> tracked(ProtectClient* client, std::function<void(Result)> done);
    void retire(ProtectClient* client);
    void released(ProtectClient* client);

    Environment m_env;
    ProtectClient* m_client = nullptr;
    QList<ProtectCamera> m_cameras;
    std::optional<QString> m_lastError;
    QHash<QString, QString> m_streamCache;
    QHash<QString, CachedSnapshot> m_snapshotCache;
    QHash<QString, double> m_aspectRatios;
    QSet<QString> m_prefetching;
    QHash<ProtectClient*, int> m_pendingRequests;
    QSet<ProtectClient*> m_retired;
};
