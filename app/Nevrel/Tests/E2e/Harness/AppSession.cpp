#include "AppSession.h"

#include "PixelProbe.h"
#include "TestEventLoop.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>

AppSession::AppSession()
{
    TestEventLoop::ensureApplication();
}

AppSession::~AppSession()
{
    m_app.stop();
    m_display.reset();
}

std::optional<QString> AppSession::unavailableReason()
{
    if (const std::optional<QString> program = DesktopSandbox::missingProgram())
        return QStringLiteral("%1 is not installed, so there is no desktop to run the application on "
                              "(scripts/deps installs it)")
            .arg(*program);
    return std::nullopt;
}

bool AppSession::prepare(QString* error)
{
    if (!m_sandbox.start(error))
        return false;
    m_display = std::make_unique<SandboxDisplay>(m_sandbox.environment());
    if (!m_display->isConnected()) {
        *error = QStringLiteral("cannot connect to the sandbox's X server");
        return false;
    }
    return true;
}

bool AppSession::startWindowManager(QString* error)
{
    if (!m_sandbox.startWindowManager(error))
        return false;
    if (!waitFor([&] { return m_display->windowManagerRunning(); })) {
        *error = QStringLiteral("the window manager did not take the screen");
        return false;
    }
    return true;
}

bool AppSession::seed(const QJsonObject& configuration, QString* error)
{
    const QString path = m_sandbox.scratch() + QStringLiteral("/seed.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(QJsonDocument(configuration).toJson()) < 0) {
        *error = QStringLiteral("cannot write the seed file");
        return false;
    }
    file.close();
    // The tool that stores it is no part of the program under test: what
    // Qt still holds when it ends at once after its last keyring write (a
    // few hundred bytes, now and then) is not checked for leaks.
    QProcessEnvironment environment = m_sandbox.environment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(NEVREL_E2E_SEED), {path});
    // The loopback servers keep answering meanwhile.
    const bool finished = waitFor([&] { return process.state() == QProcess::NotRunning; }, 60000);
    if (!finished || process.error() != QProcess::UnknownError || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *error = QStringLiteral("the configuration could not be stored (%1, exit code %2): %3")
                     .arg(!finished ? QStringLiteral("still running after 60 s") : process.errorString())
                     .arg(process.exitCode())
                     .arg(QString::fromUtf8(process.readAll()));
        return false;
    }
    return true;
}

bool AppSession::launch(QString* error, const QProcessEnvironment& extra)
{
    QProcessEnvironment environment = m_sandbox.environment();
    environment.insert(extra);
    return m_app.start(environment, error);
}

void AppSession::quit()
{
    m_app.stop();
}

bool AppSession::startAgain(QString* error)
{
    RunningApp later;
    if (!later.start(m_sandbox.environment(), error))
        return false;
    if (!waitFor([&] { return !later.isRunning(); }, 30000)) {
        *error = QStringLiteral("a later start kept running: ") + later.log();
        later.stop();
        return false;
    }
    if (!later.log().contains(QStringLiteral("already running"))) {
        *error = QStringLiteral("a later start did not hand over: ") + later.log();
        return false;
    }
    return true;
}

bool AppSession::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    return TestEventLoop::waitUntil(condition, timeoutMs);
}

std::optional<ScreenWindow> AppSession::waitForWindow(const QString& title, int timeoutMs)
{
    std::optional<ScreenWindow> found;
    waitFor(
        [&] {
            found = m_display->mappedWindow(title);
            return found.has_value();
        },
        timeoutMs);
    return found;
}

QImage AppSession::grab(const ScreenWindow& window) const
{
    return m_display->grab(window.frame);
}

QString AppSession::saveScreenshot(const QImage& image, const QString& name)
{
    return PixelProbe::save(image, name);
}

QString AppSession::diagnostics() const
{
    QString text = QStringLiteral("\n--- windows ---\n");
    if (m_display) {
        for (const ScreenWindow& window : m_display->windows()) {
            if (!window.mapped)
                continue;
            text += QStringLiteral("0x%1 \"%2\" %3,%4 %5x%6 [%7]\n")
                        .arg(window.id, 0, 16)
                        .arg(window.title)
                        .arg(window.frame.x())
                        .arg(window.frame.y())
                        .arg(window.frame.width())
                        .arg(window.frame.height())
                        .arg(window.netWmState.join(QLatin1Char(' ')));
        }
    }
    return text + QStringLiteral("--- application log ---\n") + m_app.log();
}
