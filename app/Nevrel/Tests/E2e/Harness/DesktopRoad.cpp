#include "DesktopRoad.h"

#include "AppSession.h"

#include <QJsonDocument>
#include <QProcess>

#include <algorithm>

namespace {

// The secrets item's service and account in the keyring.
const QString secretsService = QStringLiteral("com.quillory.Nevrel.secrets");
const QString secretsAccount = QStringLiteral("vault");

} // namespace

DesktopRoad::DesktopRoad(AppSession& session)
    : m_session(session)
    , m_reader(session)
{
}

bool DesktopRoad::prepareDesktop(QString* error)
{
    if (!m_session.sandbox().startWindowManager(error) || !m_session.sandbox().startTrayHost(error))
        return false;
    if (!m_session.waitFor([&] { return m_session.display().trayHostRunning(); })) {
        *error = QStringLiteral("the tray host did not take the screen's tray");
        return false;
    }
    return true;
}

bool DesktopRoad::press(const QString& name, QString* error, const QString& role)
{
    const std::optional<AccessibleNode> node = m_reader.waitFor(name, role);
    if (!node) {
        *error = QStringLiteral("nothing says \"%1\":%2").arg(name, ScreenReader::describe(m_reader.read()));
        return false;
    }
    return m_session.display().click(node->centre());
}

bool DesktopRoad::openPanel(QString* error)
{
    const std::optional<QPoint> icon = m_reader.trayIcon(trayClass);
    if (!icon) {
        *error = QStringLiteral("no tray icon") + m_session.diagnostics();
        return false;
    }
    return m_session.display().click(*icon);
}

bool DesktopRoad::answerUnlockPrompt(const QString& password, const QString& key)
{
    SandboxDisplay& display = m_session.display();
    // A prompt just mapped may not take keys yet: answered again until it goes.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::optional<ScreenWindow> prompt = display.unlockPrompt();
        if (!prompt)
            return true;
        display.focus(prompt->id);
        if (!password.isEmpty()) {
            display.keys({QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
            display.type(password);
        }
        display.keys({key});
        if (m_session.waitFor([&] { return !display.unlockPrompt().has_value(); }, 2000))
            return true;
    }
    if (const std::optional<ScreenWindow> left = display.unlockPrompt())
        AppSession::saveScreenshot(m_session.grab(*left), QStringLiteral("unlock-prompt-left"));
    return false;
}

std::optional<QJsonObject> DesktopRoad::vaultInKeyring() const
{
    QProcess tool;
    tool.setProcessEnvironment(m_session.sandbox().environment());
    tool.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"), secretsService,
                                               QStringLiteral("user"), secretsAccount});
    if (!AppSession::waitFor([&] { return tool.state() == QProcess::NotRunning; }, 30000)) {
        tool.kill();
        tool.waitForFinished(5000);
        return std::nullopt;
    }
    const QJsonDocument vault = QJsonDocument::fromJson(tool.readAllStandardOutput());
    return vault.isObject() ? std::optional(vault.object()) : std::nullopt;
}

bool DesktopRoad::says(const QList<AccessibleNode>& nodes, const QString& name)
{
    // As a screen reader reads it: a space that only keeps words together
    // (before a closing "…") is a space.
    const auto read = [](QString text) { return text.replace(QChar(0x00A0), QLatin1Char(' ')); };
    return std::any_of(nodes.cbegin(), nodes.cend(),
                       [&](const AccessibleNode& node) { return read(node.name) == read(name); });
}
