/*
 * Prepares the folders and files an update attempt works in. Creating an attempt first makes or
 * checks the two private parent folders, then adds a uniquely named one below them. The package is
 * written there as a new file, and folders that remain are found later by their name prefix.
 */
#include "Services/Update/UpdateStaging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QLatin1String attemptPrefix("NevrelUpdate-");

bool makePrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // An existing path is accepted for now; the checks below decide whether it can be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info { };
    // lstat does not follow links, so a link to a folder fails S_ISDIR.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        return false;
    }
    // Mode 0755 & 077 gives 055, so the folder is narrowed to 0700; 0700 gives 0 and is left
    // alone.
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        return false;
    }
    return true;
}

} // namespace

UpdateStaging::UpdateStaging(QString base)
    : m_base(std::move(base))
{
}

UpdateStaging UpdateStaging::forThisUser()
{
    QString cache = QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"));
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache)) {
        cache = QDir::homePath() + QStringLiteral("/.cache");
    }
    return UpdateStaging(cache + QStringLiteral("/nevrel/update"));
}

bool UpdateStaging::ensurePrivateBase() const
{
    const QString parent = QFileInfo(m_base).path();
    // For ~/.cache/nevrel/update, ~/.cache is created with ordinary permissions; the two folders
    // below it are made private.
    if (!QDir().mkpath(QFileInfo(parent).path())) {
        return false;
    }
    return makePrivateFolder(parent) && makePrivateFolder(m_base);
}

std::optional<QString> UpdateStaging::createAttempt() const
{
    if (!ensurePrivateBase()) {
        return std::nullopt;
    }
    const QString attempt =
        m_base + QLatin1Char('/') + attemptPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (::mkdir(QFile::encodeName(attempt).constData(), 0700) != 0) {
        return std::nullopt;
    }
    return attempt;
}

int UpdateStaging::removeLeftovers() const
{
    QDir base(m_base);
    if (!base.exists()) {
        return 0;
    }
    int removed = 0;
    const auto entries =
        base.entryList({attemptPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : entries) {
        if (QDir(base.filePath(name)).removeRecursively()) {
            ++removed;
        }
    }
    return removed;
}

bool UpdateStaging::writeExclusive(const QString& path, const QByteArray& bytes)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than asked, so the loop continues from `written`.
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return false;
        }
        written += n;
    }
    // fsync makes a disk error count as a failed write.
    return ::fsync(fd) == 0 && ::close(fd) == 0;
}
