#include "Platform/IniUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
Q_LOGGING_CATEGORY(lcDefaults, "nevrel.defaults")

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions ownerOnlyFolder = ownerOnly | QFileDevice::ExeOwner;

// True when the path itself is a symbolic link (also one that points nowhere).
bool isSymbolicLink(const QString& path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Copies the file's bytes to a new file of mode 0600 that must not exist yet.
bool copyOwnerOnly(const QString& from, const QString& to)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    const int out =
        ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    char buffer[8192];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = ::write(out, buffer, static_cast<size_t>(n)) == n;
    }
    ::close(in);
    if (out >= 0) {
        ok = ::close(out) == 0 && ok;
    }
    return ok;
}
} // namespace

IniUserDefaults::IniUserDefaults(const QString& filePath)
    : m_filePath(filePath)
{
    restrictFolder();
    if (isSymbolicLink(m_filePath)) {
        qCWarning(lcDefaults).noquote()
            << QStringLiteral("%1 is a symbolic link; settings will not be written there").arg(m_filePath);
    }
    m_settings = std::make_unique<QSettings>(m_filePath, QSettings::IniFormat);
}

QString IniUserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/nevrel/defaults.ini");
}

std::optional<QByteArray> IniUserDefaults::data(const QString& key) const
{
    QMutexLocker locker(&m_mutex);
    const QVariant value = m_settings->value(key);
    if (!value.isValid()) {
        return std::nullopt;
    }
    if (value.typeId() == QMetaType::QString) {
        return value.toString().toUtf8();
    }
    return value.toByteArray();
}

bool IniUserDefaults::setData(const QString& key, const QByteArray& value)
{
    QMutexLocker locker(&m_mutex);
    // Checked before the value is set: QSettings would write a pending
    // value on its own later, also through a link.
    if (!restrictFile()) {
        return refused(key);
    }
    m_settings->setValue(key, value);
    return flush(key);
}

bool IniUserDefaults::boolean(const QString& key) const
{
    QMutexLocker locker(&m_mutex);
    return m_settings->value(key, false).toBool();
}

bool IniUserDefaults::setBoolean(const QString& key, bool value)
{
    QMutexLocker locker(&m_mutex);
    // Checked before the value is set: QSettings would write a pending
    // value on its own later, also through a link.
    if (!restrictFile()) {
        return refused(key);
    }
    m_settings->setValue(key, value);
    return flush(key);
}

bool IniUserDefaults::contains(const QString& key) const
{
    QMutexLocker locker(&m_mutex);
    return m_settings->contains(key);
}

void IniUserDefaults::remove(const QString& key)
{
    QMutexLocker locker(&m_mutex);
    if (!restrictFile()) {
        refused(key);
        return;
    }
    m_settings->remove(key);
    flush(key);
}

QStringList IniUserDefaults::keys() const
{
    QMutexLocker locker(&m_mutex);
    QStringList keys = m_settings->allKeys();
    keys.sort();
    return keys;
}

bool IniUserDefaults::refused(const QString& key) const
{
    qCWarning(lcDefaults).noquote() << QStringLiteral("Could not write \"%1\" to %2").arg(key, m_filePath);
    return false;
}

bool IniUserDefaults::flush(const QString& key)
{
    // A read error stays in the status of the instance that met it, so a
    // damaged file is kept aside, rewritten from what could be read, and
    // read again by a fresh instance whose status then tells this write's
    // result alone.
    const bool damaged = m_settings->status() == QSettings::FormatError;
    if (damaged) {
        keepDamagedFileAside();
    }
    m_settings->sync();
    if (damaged) {
        m_settings = std::make_unique<QSettings>(m_filePath, QSettings::IniFormat);
    }
    if (m_settings->status() != QSettings::NoError) {
        return refused(key);
    }
    return true;
}

void IniUserDefaults::keepDamagedFileAside()
{
    const QString aside = m_filePath + QStringLiteral(".damaged");
    struct stat info { };
    if (::lstat(QFile::encodeName(aside).constData(), &info) == 0) {
        qCWarning(lcDefaults).noquote() << QStringLiteral(
                                               "%1 holds lines that cannot be read; they are dropped (an earlier copy "
                                               "is kept in %2)")
                                               .arg(m_filePath, aside);
        return;
    }
    if (copyOwnerOnly(m_filePath, aside)) {
        qCWarning(lcDefaults).noquote() << QStringLiteral(
                                               "%1 holds lines that cannot be read; the file as it was is kept in %2")
                                               .arg(m_filePath, aside);
    } else {
        qCWarning(lcDefaults).noquote()
            << QStringLiteral("%1 holds lines that cannot be read; could not keep a copy in %2").arg(m_filePath, aside);
    }
}

void IniUserDefaults::restrictFolder()
{
    const QString folder = QFileInfo(m_filePath).absolutePath();
    struct stat info { };
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return;
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        if (::chmod(QFile::encodeName(folder).constData(), 0700) == 0) {
            qCWarning(lcDefaults).noquote()
                << QStringLiteral("%1 could be written by others; narrowed to the owner alone").arg(folder);
        } else {
            qCWarning(lcDefaults).noquote()
                << QStringLiteral("%1 can be written by others and could not be narrowed to the owner alone")
                       .arg(folder);
        }
    }
}

bool IniUserDefaults::restrictFile()
{
    if (isSymbolicLink(m_filePath)) {
        qCWarning(lcDefaults).noquote()
            << QStringLiteral("%1 is a symbolic link; refusing to write through it").arg(m_filePath);
        return false;
    }
    if (QFileInfo::exists(m_filePath)) {
        restrictFolder();
        if (QFileInfo(m_filePath).permissions() != ownerOnly) {
            QFile::setPermissions(m_filePath, ownerOnly);
        }
        return true;
    }
    // Make the folder and an empty file with owner-only rights before the
    // first write, so the values never sit in a file others can read.
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, ownerOnlyFolder);
    } else {
        restrictFolder();
    }
    const int fd =
        ::open(QFile::encodeName(m_filePath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    }
    return true;
}
