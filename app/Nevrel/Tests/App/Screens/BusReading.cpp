#include "BusReading.h"

#include "TestEventLoop.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>

namespace BusReading {

void prepareProcess()
{
    qputenv("QT_ACCESSIBILITY", "1");
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
}

std::optional<QString> unavailableReason()
{
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")) ||
        !QFile::exists(QStringLiteral("/usr/lib/python3/dist-packages/pyatspi"))) {
        return QStringLiteral("reading the screen needs Debian's python3-pyatspi (scripts/deps installs it)");
    }
    return std::nullopt;
}

bool bridgeOn()
{
    // The accessibility bus starts when a client first asks the session
    // bus for it, as a screen reader does at login; Qt's bridge waits for
    // it to show and turns on then.
    QAccessible::isActive();
    QProcess ask;
    ask.start(QStringLiteral("/usr/bin/dbus-send"),
              {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.a11y.Bus"),
               QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus.GetAddress")});
    TestEventLoop::waitUntil([&] { return ask.state() == QProcess::NotRunning; }, 20000);
    return TestEventLoop::waitUntil([] { return QAccessible::isActive(); }, 20000);
}

namespace {

// What the reader said when it read nothing, for the failure message.
QString& lastComplaint()
{
    static QString complaint;
    return complaint;
}

} // namespace

QString complaint()
{
    return lastComplaint();
}

QList<SpokenNode> read()
{
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(NEVREL_READ_SCREEN), QStringLiteral("--pid"),
                  QString::number(QCoreApplication::applicationPid()), QStringLiteral("--states"),
                  QStringLiteral("--details"), QStringLiteral("--timeout"), QStringLiteral("60")});
    // Qt's bridge answers from this thread's event loop.
    if (!TestEventLoop::waitUntil([&] { return reader.state() == QProcess::NotRunning; }, 120000)) {
        reader.kill();
        reader.waitForFinished(5000);
        lastComplaint() = QStringLiteral("the reader did not end");
        return {};
    }
    lastComplaint() = QString::fromUtf8(reader.readAllStandardError()).trimmed();
    QList<SpokenNode> nodes;
    for (const QByteArray& line : reader.readAllStandardOutput().split('\n')) {
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (fields.size() != 12) {
            continue;
        }
        const auto spoken = [](QString text) { return text.replace(QChar(0x00A0), QLatin1Char(' ')); };
        nodes.append({fields.at(0), fields.at(1), spoken(fields.at(2)),
                      QRect(fields.at(3).toInt(), fields.at(4).toInt(), fields.at(5).toInt(), fields.at(6).toInt()),
                      fields.at(7) == QLatin1String("1"), fields.at(8).split(QLatin1Char(','), Qt::SkipEmptyParts),
                      spoken(fields.at(9)), fields.at(10), fields.at(11).split(QLatin1Char(','), Qt::SkipEmptyParts)});
    }
    return nodes;
}

bool press(const QString& name)
{
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(NEVREL_READ_SCREEN), QStringLiteral("--pid"),
                  QString::number(QCoreApplication::applicationPid()), QStringLiteral("--press"), name,
                  QStringLiteral("--timeout"), QStringLiteral("60")});
    if (!TestEventLoop::waitUntil([&] { return reader.state() == QProcess::NotRunning; }, 120000)) {
        reader.kill();
        reader.waitForFinished(5000);
        lastComplaint() = QStringLiteral("the reader did not end");
        return false;
    }
    lastComplaint() = QString::fromUtf8(reader.readAllStandardError()).trimmed();
    return reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0;
}

std::optional<SpokenValue> readValue(const QString& name, const QString& action, std::optional<double> number)
{
    QStringList arguments{QStringLiteral(NEVREL_READ_SCREEN),
                          QStringLiteral("--pid"),
                          QString::number(QCoreApplication::applicationPid()),
                          QStringLiteral("--timeout"),
                          QStringLiteral("60"),
                          QStringLiteral("--value"),
                          name};
    if (!action.isEmpty()) {
        arguments << QStringLiteral("--do") << action;
    } else if (number) {
        arguments << QStringLiteral("--set") << QString::number(*number);
    }
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"), arguments);
    // Qt's bridge answers from this thread's event loop.
    if (!TestEventLoop::waitUntil([&] { return reader.state() == QProcess::NotRunning; }, 120000)) {
        reader.kill();
        reader.waitForFinished(5000);
        lastComplaint() = QStringLiteral("the reader did not end");
        return std::nullopt;
    }
    lastComplaint() = QString::fromUtf8(reader.readAllStandardError()).trimmed();
    const QStringList fields = QString::fromUtf8(reader.readAllStandardOutput()).trimmed().split(QLatin1Char('\t'));
    if (fields.size() != 7) {
        return std::nullopt;
    }
    SpokenValue value;
    value.role = fields.at(0);
    value.value = fields.at(1).toDouble();
    value.minimum = fields.at(2).toDouble();
    value.maximum = fields.at(3).toDouble();
    value.step = fields.at(4).toDouble();
    value.text = fields.at(5);
    value.text.replace(QChar(0x00A0), QLatin1Char(' '));
    value.actions = fields.at(6).split(QLatin1Char(','), Qt::SkipEmptyParts);
    return value;
}

QString describe(const std::optional<SpokenValue>& value)
{
    if (!value) {
        return QStringLiteral("nothing (") + lastComplaint() + QStringLiteral(")");
    }
    return QStringLiteral("%1 %2 (%3 to %4, step %5) \"%6\", actions %7")
        .arg(value->role)
        .arg(value->value)
        .arg(value->minimum)
        .arg(value->maximum)
        .arg(value->step)
        .arg(value->text, value->actions.join(QLatin1Char(',')));
}

bool waitUntil(const std::function<bool(const QList<SpokenNode>&)>& condition, QList<SpokenNode>* seen, int timeoutMs)
{
    QList<SpokenNode> nodes;
    const bool held = TestEventLoop::waitUntil(
        [&] {
            nodes = read();
            return condition(nodes);
        },
        timeoutMs);
    if (seen != nullptr) {
        *seen = nodes;
    }
    return held;
}

QList<SpokenNode> named(const QList<SpokenNode>& nodes, const QString& name, const QString& role)
{
    QList<SpokenNode> found;
    for (const SpokenNode& node : nodes) {
        if (node.name == name && (role.isEmpty() || node.role == role)) {
            found.append(node);
        }
    }
    return found;
}

QString describe(const QList<SpokenNode>& nodes)
{
    QString text;
    if (nodes.isEmpty()) {
        text = QStringLiteral(" nothing (") + lastComplaint() + QStringLiteral(")");
    }
    for (const SpokenNode& node : nodes) {
        text += QStringLiteral("\n  [%1] %2 \"%3\" %4")
                    .arg(node.window, node.role, node.name, node.states.join(QLatin1Char(',')));
        if (!node.description.isEmpty()) {
            text += QStringLiteral(" description \"%1\"").arg(node.description);
        }
        if (!node.value.isEmpty()) {
            text += QStringLiteral(" holds \"%1\"").arg(node.value);
        }
        if (!node.actions.isEmpty()) {
            text += QStringLiteral(" actions %1").arg(node.actions.join(QLatin1Char(',')));
        }
    }
    return text;
}

} // namespace BusReading
