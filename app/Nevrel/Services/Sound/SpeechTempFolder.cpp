#include "Services/Sound/SpeechTempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool setError(QString* error, const QString& text)
{
    if (error) {
        *error = text;
    }
    return false;
}

bool isOurFileName(const QString& name)
{
    return name.startsWith(QStringLiteral("piper-")) && name.endsWith(QStringLiteral(".wav"));
}

} // namespace

SpeechTempFolder::SpeechTempFolder(QString runtimeDir)
    : m_runtimeDir(std::move(runtimeDir))
{
}

SpeechTempFolder SpeechTempFolder::forUser()
{
    return SpeechTempFolder(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
}

QString SpeechTempFolder::path() const
{
    return QDir::cleanPath(m_runtimeDir + QStringLiteral("/nevrel"));
}

std::optional<QString> SpeechTempFolder::ensure(QString* error) const
{
    if (m_runtimeDir.isEmpty() || !QDir::isAbsolutePath(m_runtimeDir)) {
        setError(error, QStringLiteral("Kein Laufzeitordner für Sprachdateien"));
        return std::nullopt;
    }
    const QString folder = path();
    const QByteArray name = QFile::encodeName(folder);
    if (mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        setError(error,
                 QStringLiteral("%1 nicht angelegt: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        return std::nullopt;
    }
    struct stat info { };
    if (lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 077) != 0) {
        setError(error, QStringLiteral("%1 ist kein privater Ordner dieses Benutzers").arg(folder));
        return std::nullopt;
    }
    return folder;
}

std::optional<QString> SpeechTempFolder::createOutputFile(QString* error) const
{
    const auto folder = ensure(error);
    if (!folder) {
        return std::nullopt;
    }
    const QString file = *folder + QStringLiteral("/piper-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
    const int fd =
        open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        setError(error,
                 QStringLiteral("%1 nicht angelegt: %2").arg(file, QString::fromLocal8Bit(std::strerror(errno))));
        return std::nullopt;
    }
    close(fd);
    return file;
}

int SpeechTempFolder::sweep(const QDateTime& now) const
{
    if (!ensure()) {
        return 0;
    }
    const QDateTime limit = now.addSecs(-leftoverAgeSeconds);
    int removed = 0;
    const QFileInfoList entries =
        QDir(path()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (!entry.isSymLink() && entry.isFile() && isOurFileName(entry.fileName()) && entry.lastModified() < limit &&
            QFile::remove(entry.absoluteFilePath())) {
            ++removed;
        }
    }
    return removed;
}
