#pragma once

#include "AppSession.h"
#include "LoopbackConsole.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class RelayTestServer;
class RtspTestSource;
class TestCertificateAuthority;

// The sandbox a road of the real application runs in, set up the way the
// road needs it: the session's desktop (X server, bus, keyring), a window
// manager and a system tray when asked, a loopback console serving cameras
// whose live stream comes from a loopback RTSP source (or from an address
// where nothing answers), and the relay. The profile it seeds has that console set up:
// its address, the API key (which the application keeps in the keyring)
// and its confirmed certificate.
class RoadSandbox {
public:
    // The API key of the seeded profile.
    inline static const QString apiKey = QStringLiteral("e2e-api-key");
    // The relay's token of a profile seeded with the relay.
    inline static const QString relayToken = QStringLiteral("e2e-relay-token");
    // A stream address where nothing answers.
    inline static const QString deadStream = QStringLiteral("rtsp://127.0.0.1:9/none");

    // A camera of the console, with the smart detections it offers and has
    // switched on.
    struct Camera {
        QString id;
        QString name;
        QStringList detections;
    };
    inline static const Camera garden{
        QStringLiteral("cam-garden"), QStringLiteral("Garten"), {QStringLiteral("person")}};
    inline static const Camera yard{QStringLiteral("cam-yard"), QStringLiteral("Hof"), {QStringLiteral("person")}};
    inline static const Camera pool{QStringLiteral("cam-pool"), QStringLiteral("Pool"), {QStringLiteral("person")}};

    struct Options {
        // The console's cameras.
        QList<Camera> cameras = {};
        // Whether a console listens at all.
        bool console = true;
        // Whether the cameras stream live video from the loopback RTSP
        // source; else their stream address leads nowhere.
        bool liveStream = false;
        // A clip (RtspTestSource::Options::clip) the RTSP source serves at
        // /clip besides its live mounts; with the live stream only.
        QString clip = {};
        // A window manager on the screen, managing it before anything else
        // starts.
        bool windowManager = false;
        // A system tray (trayer) on the screen, holding the screen's tray
        // before the application starts.
        bool trayHost = false;
        // The relay, with a certificate from an authority of the test's own.
        bool relay = false;
        // See DesktopSandbox::startNoKeyringOnDemand.
        bool keyringOnDemand = true;
    };

    // Makes the session first: it makes the process's application object,
    // which the loopback servers' TLS wants to exist.
    RoadSandbox();
    ~RoadSandbox();
    RoadSandbox(const RoadSandbox&) = delete;
    RoadSandbox& operator=(const RoadSandbox&) = delete;

    // Why no road can run on this machine, if none can.
    static std::optional<QString> unavailableReason() { return AppSession::unavailableReason(); }

    // Sets up everything `options` asks for; false with a reason in
    // `error`.
    bool start(const Options& options, QString* error);

    AppSession& session() { return m_session; }
    LoopbackConsole& console() { return m_console; }
    // Only when started with the live stream.
    RtspTestSource& rtsp() { return *m_rtsp; }
    // Only when started with the relay.
    RelayTestServer& relay() { return *m_relay; }

    // The cameras as a console serves them, each streaming from `stream`.
    static QList<LoopbackConsole::Camera> served(const QList<Camera>& cameras, const QString& stream);

    // A profile that has run before, with the console set up and these
    // camera entries (in their stored form), if any; `more` adds fields or
    // replaces them.
    QJsonObject configured(const QJsonArray& mappings, const QJsonObject& more = {}) const;
    // Adds the relay's address and token to a configuration, and has the
    // system trust the relay's certificate, as the application checks it
    // against the system's trust store; false with a reason in `error`.
    bool addRelay(QJsonObject* configuration, QString* error);
    // Stores `configuration` and starts the application with the
    // sandbox's environment and `extra`; false with a reason in `error`.
    bool seedAndLaunch(const QJsonObject& configuration, QString* error, const QProcessEnvironment& extra = {});

    // Waits until the application holds the console's event stream open.
    bool eventStreamOpen();
    // Waits until exactly one popup shows; none when none came.
    std::optional<ScreenWindow> waitForOnePopup();

private:
    AppSession m_session;
    std::unique_ptr<RtspTestSource> m_rtsp;
    LoopbackConsole m_console;
    std::unique_ptr<TestCertificateAuthority> m_authority;
    std::unique_ptr<RelayTestServer> m_relay;
};
