#include "Services/Talkback/TalkbackLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTalkbackLog, "nevrel.talkback")

TalkbackLog::TalkbackLog(QString filePath)
    : m_filePath(std::move(filePath))
    , m_writer([this](const std::stop_token& stop) { run(stop); })
{
}

QString TalkbackLog::defaultFilePath()
{
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    // Relative paths are invalid there and are ignored.
    if (stateHome.isEmpty() || QDir::isRelativePath(stateHome))
        stateHome = QDir::homePath() + QStringLiteral("/.local/state");
    return stateHome + QStringLiteral("/nevrel/talkback.log");
}

QString TalkbackLog::rotatedFilePath(const QString& filePath)
{
    const QFileInfo info(filePath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".old.log"));
}

QString TalkbackLog::escaped(QStringView text)
{
    QString result = text.toString();
    result.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
    return result;
}

QString TalkbackLog::timestamp(const QDateTime& moment)
{
    const int offset = moment.offsetFromUtc();
    QString text = moment.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    if (offset == 0)
        return text + u'Z';
    const int minutes = std::abs(offset) / 60;
    text += offset < 0 ? u'-' : u'+';
    text +=
        QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return text;
}

void TalkbackLog::write(const QString& text)
{
    // One call, one line, whatever outside text it carries.
    const QString oneLine = escaped(text);
    qCInfo(lcTalkbackLog).noquote() << oneLine;
    QByteArray line = (timestamp(QDateTime::currentDateTime()) + u' ' + oneLine + u'\n').toUtf8();
    {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
    m_wake.notify_one();
}

void TalkbackLog::run(const std::stop_token& stop)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, stop, [this] { return !m_lines.empty(); });
        if (m_lines.empty())
            return;
        const QByteArray line = std::move(m_lines.front());
        m_lines.pop_front();
        lock.unlock();
        appendLine(m_filePath, line);
        lock.lock();
    }
}

void TalkbackLog::appendLine(const QString& filePath, const QByteArray& line)
{
    const QFileInfo info(filePath);
    // The log names cameras and what was said to them: the owner's only.
    const QString folder = info.absolutePath();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    if (info.exists() && info.size() > rotationSize) {
        const QString rotated = rotatedFilePath(filePath);
        QFile::remove(rotated);
        QFile::rename(filePath, rotated);
    }

    QFile file(filePath);
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, ownerOnly))
        return;
    // A file made before with a looser mode is narrowed.
    if (file.permissions() != ownerOnly)
        file.setPermissions(ownerOnly);
    file.write(line);
}
