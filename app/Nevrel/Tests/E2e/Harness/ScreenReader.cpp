#include "ScreenReader.h"

#include "AppSession.h"

#include <QFile>
#include <QProcess>

ScreenReader::ScreenReader(AppSession& session)
    : m_session(session)
{
}

std::optional<QString> ScreenReader::unavailableReason()
{
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")) ||
        !QFile::exists(QStringLiteral("/usr/lib/python3/dist-packages/pyatspi")))
        return QStringLiteral("reading the screen needs Debian's python3-pyatspi (scripts/deps installs it)");
    return std::nullopt;
}

QProcessEnvironment ScreenReader::environment()
{
    QProcessEnvironment accessible;
    // Qt's AT-SPI bridge, on the accessibility bus the session bus starts.
    accessible.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
    accessible.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return accessible;
}

std::optional<QByteArray> ScreenReader::output(const QStringList& arguments) const
{
    QProcess reader;
    QProcessEnvironment env = m_session.sandbox().environment();
    env.insert(environment());
    reader.setProcessEnvironment(env);
    reader.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(NEVREL_E2E_READ_SCREEN), QStringLiteral("--pid"),
                             QString::number(m_session.app().pid())} +
                     arguments);
    // The loopback servers keep answering while it reads.
    if (!AppSession::waitFor([&] { return reader.state() == QProcess::NotRunning; }, 120000)) {
        reader.kill();
        reader.waitForFinished(5000);
        return std::nullopt;
    }
    return reader.readAllStandardOutput();
}

std::optional<QPoint> ScreenReader::trayIcon(const QString& trayClass) const
{
    const QStringList fields = QString::fromUtf8(output({QStringLiteral("--tray-icon"), trayClass}).value_or(""))
                                   .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() != 2)
        return std::nullopt;
    return QPoint(fields.at(0).toInt(), fields.at(1).toInt());
}

QList<AccessibleNode> ScreenReader::run(const QStringList& arguments) const
{
    QList<AccessibleNode> nodes;
    for (const QByteArray& line : output(arguments).value_or(QByteArray()).split('\n')) {
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (fields.size() != 8 && fields.size() != 9)
            continue;
        // A no-break space (the panel keeps "…" with the word before it)
        // is spoken as a space, and read as one here.
        QString name = fields.at(2);
        name.replace(QChar(0x00A0), QLatin1Char(' '));
        nodes.append({fields.at(0), fields.at(1), name,
                      QRect(fields.at(3).toInt(), fields.at(4).toInt(), fields.at(5).toInt(), fields.at(6).toInt()),
                      fields.at(7) == QLatin1String("1"),
                      fields.size() == 9 ? fields.at(8).split(QLatin1Char(','), Qt::SkipEmptyParts) : QStringList()});
    }
    return nodes;
}

QList<AccessibleNode> ScreenReader::read() const
{
    return run({});
}

QList<AccessibleNode> ScreenReader::readStates() const
{
    return run({QStringLiteral("--states")});
}

std::optional<AccessibleNode> ScreenReader::focused() const
{
    for (const AccessibleNode& node : readStates()) {
        if (node.states.contains(QStringLiteral("focused")))
            return node;
    }
    return std::nullopt;
}

QList<AccessibleNode> ScreenReader::readTrayMenu(const QString& trayClass) const
{
    return run({QStringLiteral("--tray-menu"), trayClass});
}

QList<AccessibleNode> ScreenReader::readMenuAt(QPoint at, int button, const QString& choose) const
{
    QStringList arguments{QStringLiteral("--menu-at"), QStringLiteral("%1,%2,%3").arg(at.x()).arg(at.y()).arg(button)};
    if (!choose.isEmpty())
        arguments << QStringLiteral("--choose") << choose;
    return run(arguments);
}

std::optional<AccessibleNode> ScreenReader::waitFor(const QString& name, const QString& role, int timeoutMs) const
{
    std::optional<AccessibleNode> found;
    waitUntil(
        [&](const QList<AccessibleNode>& nodes) {
            for (const AccessibleNode& node : nodes) {
                if (node.name == name && (role.isEmpty() || node.role == role)) {
                    found = node;
                    return true;
                }
            }
            return false;
        },
        nullptr, timeoutMs);
    return found;
}

bool ScreenReader::waitUntil(const std::function<bool(const QList<AccessibleNode>&)>& condition,
                             QList<AccessibleNode>* seen, int timeoutMs) const
{
    QList<AccessibleNode> nodes;
    const bool held = AppSession::waitFor(
        [&] {
            nodes = read();
            return condition(nodes);
        },
        timeoutMs);
    if (seen)
        *seen = nodes;
    return held;
}

QString ScreenReader::describe(const QList<AccessibleNode>& nodes)
{
    QString text;
    for (const AccessibleNode& node : nodes) {
        text += QStringLiteral("\n  [%1] %2 \"%3\"%4")
                    .arg(node.window, node.role, node.name, node.enabled ? QString() : QStringLiteral(" (disabled)"));
    }
    return text;
}
