/*
 * Brings up the surroundings of one end-to-end run and then launches the application into them.
 * `start` comes first, as the console's address, the stream's URL and the relay's certificate
 * exist only after it. `configured` then turns the running console into a profile, `addRelay`
 * extends that profile when the relay was asked for, and `seedAndLaunch` stores it and starts the
 * application. The wait methods at the end poll the console and the screen for the application's
 * reaction.
 */
#include "RoadSandbox.h"

#include "RtspTestSource.h"
#include "Support/RelayTestServer.h"
#include "SystemTrust.h"
#include "TestCertificateAuthority.h"

#include <QUrl>

RoadSandbox::RoadSandbox()
    : m_rtsp(std::make_unique<RtspTestSource>())
{
}

RoadSandbox::~RoadSandbox() = default;

// Stops at the first part that fails and leaves the earlier ones up; they end with this object.
bool RoadSandbox::start(const Options& options, QString* error)
{
    // Checked before anything is started, so a build without the source fails at once and not
    // after the desktop has come up.
    if (options.liveStream && !RtspTestSource::isAvailable()) {
        *error = QStringLiteral("the loopback RTSP source was not built");
        return false;
    }
    // Has to come before `prepare`, as the setting counts only while the sandbox's bus has not
    // been started.
    if (!options.keyringOnDemand)
        m_session.sandbox().startNoKeyringOnDemand();
    if (!m_session.prepare(error))
        return false;
    if (options.windowManager && !m_session.startWindowManager(error))
        return false;
    if (options.trayHost) {
        if (!m_session.sandbox().startTrayHost(error))
            return false;
        // A started tray process is not enough: the application may look for the tray right away,
        // so this waits until the tray is really held.
        if (!m_session.waitFor([&] { return m_session.display().trayHostRunning(); })) {
            *error = QStringLiteral("the tray host did not take the screen's tray");
            return false;
        }
    }
    if (options.liveStream) {
        RtspTestSource::Options source;
        source.clip = options.clip;
        if (!m_rtsp->start(source, error))
            return false;
    }
    if (options.console && !m_console.listen()) {
        *error = QStringLiteral("the loopback console does not listen");
        return false;
    }
    if (options.relay) {
        // The authority is kept in a member because `addRelay` needs its certificate later; the
        // relay gets one issued by it.
        m_authority = std::make_unique<TestCertificateAuthority>(TestCertificateAuthority::generate());
        m_relay = std::make_unique<RelayTestServer>(m_authority->issue());
        if (!m_relay->listen()) {
            *error = QStringLiteral("the relay does not listen");
            return false;
        }
    }
    // Comes last because the live stream's URL is asked of the RTSP source, which must be running
    // by then. With no cameras the console keeps its empty list.
    if (!options.cameras.isEmpty())
        m_console.setCameras(
            served(options.cameras, options.liveStream ? m_rtsp->url(QStringLiteral("/h264")) : deadStream));
    return true;
}

QList<LoopbackConsole::Camera> RoadSandbox::served(const QList<Camera>& cameras, const QString& stream)
{
    QList<LoopbackConsole::Camera> list;
    for (const Camera& camera : cameras)
        list.append({camera.id, camera.name, stream, camera.detections});
    return list;
}

QJsonObject RoadSandbox::configured(const QJsonArray& mappings, const QJsonObject& more) const
{
    QJsonObject configuration{{QStringLiteral("consoleHost"), m_console.address()},
                              {QStringLiteral("apiKey"), apiKey},
                              {QStringLiteral("fingerprint"), m_console.fingerprint()},
                              {QStringLiteral("ranBefore"), true}};
    if (!mappings.isEmpty())
        configuration.insert(QStringLiteral("mappings"), mappings);
    // Inserted last, so `more` wins over the fields above: {"ranBefore": false} replaces the true
    // set there.
    for (auto field = more.begin(); field != more.end(); ++field)
        configuration.insert(field.key(), field.value());
    return configuration;
}

// Needs a `start` with the relay option, which creates both the authority and the relay used here.
bool RoadSandbox::addRelay(QJsonObject* configuration, QString* error)
{
    // Trust is set up first, so on failure the configuration stays as it was.
    if (!SystemTrust::add(m_authority->certificate(), error))
        return false;
    configuration->insert(QStringLiteral("relayHost"),
                          QStringLiteral("127.0.0.1:%1").arg(QUrl(m_relay->serverURL()).port()));
    configuration->insert(QStringLiteral("relayToken"), relayToken);
    return true;
}

bool RoadSandbox::seedAndLaunch(const QJsonObject& configuration, QString* error, const QProcessEnvironment& extra)
{
    return m_session.seed(configuration, error) && m_session.launch(error, extra);
}

bool RoadSandbox::eventStreamOpen()
{
    // Waits for exactly one socket; a second one open at the same time does not satisfy it.
    return m_session.waitFor([&] { return m_console.openEventSockets() == 1; });
}

std::optional<ScreenWindow> RoadSandbox::waitForOnePopup()
{
    std::optional<ScreenWindow> popup;
    // The result of the wait is not needed: on a timeout `popup` is still empty. Two panels at
    // once keep it waiting until one is left.
    m_session.waitFor([&] {
        const QList<ScreenWindow> panels = m_session.display().mappedPanels();
        if (panels.size() == 1)
            popup = panels.constFirst();
        return popup.has_value();
    });
    return popup;
}
