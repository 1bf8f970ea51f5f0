#include "Platform/IniUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QStandardPaths>

namespace {
Q_LOGGING_CATEGORY(lcDefaults, "nevrel.defaults")

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions ownerOnlyFolder = ownerOnly | QFileDevice::ExeOwner;
} // namespace

IniUserDefaults::IniUserDefaults(const QString& filePath)
    : m_filePath(filePath), m_settings(filePath, QSettings::IniFormat)
{
}

QString IniUserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/nevrel/defaults.ini");
}

std::optional<QByteArray> IniUserDefaults::data(const QString& key) const
{
    QMutexLocker locker(&m_mutex);
    const QVariant value = m_settings.value(key);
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
    m_settings.setValue(key, value);
    return flush(key);
}

bool IniUserDefaults::boolean(const QString& key) const
{
    QMutexLocker locker(&m_mutex);
    return m_settings.value(key, false).toBool();
}

bool IniUserDefaults::setBoolean(const QString& key, bool value)
{
    QMutexLocker locker(&m_mutex);
    m_settings.setValue(key, value);
    return flush(key);
}

bool IniUserDefaults::contains(const QString& key) const
{
    QMutexLocker locker(&m_mutex);
    return m_settings.contains(key);
}

void IniUserDefaults::remove(const QString& key)
{
    QMutexLocker locker(&m_mutex);
    m_settings.remove(key);
    flush(key);
}

QStringList IniUserDefaults::keys() const
{
    QMutexLocker locker(&m_mutex);
    QStringList keys = m_settings.allKeys();
    keys.sort();
    return keys;
}

bool IniUserDefaults::flush(const QString& key)
{
    restrictFile();
    m_settings.sync();
    if (m_settings.status() != QSettings::NoError) {
        qCWarning(lcDefaults).noquote() << QStringLiteral("Could not write \"%1\" to %2").arg(key, m_filePath);
        return false;
    }
    return true;
}

void IniUserDefaults::restrictFile()
{
    if (QFileInfo::exists(m_filePath)) {
        if (QFileInfo(m_filePath).permissions() != ownerOnly) {
            QFile::setPermissions(m_filePath, ownerOnly);
        }
        return;
    }
    // Make the folder and an empty file with owner-only rights before the
    // first write, so the values never sit in a file others can read.
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, ownerOnlyFolder);
    }
    QFile file(m_filePath);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly)) {
        file.close();
    }
}
