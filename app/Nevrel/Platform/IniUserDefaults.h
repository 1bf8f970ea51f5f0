#pragma once

#include "Platform/UserDefaults.h"

#include <QMutex>
#include <QSettings>
#include <QString>

// User defaults in an INI file that only its owner may read or write
// (mode 0600, in a folder of mode 0700 when the folder is made here). Every
// write is flushed to disk before the call returns.
class IniUserDefaults : public UserDefaults {
public:
    explicit IniUserDefaults(const QString& filePath);

    // $XDG_CONFIG_HOME/nevrel/defaults.ini (default ~/.config/nevrel/...).
    static QString standardFilePath();

    std::optional<QByteArray> data(const QString& key) const override;
    bool setData(const QString& key, const QByteArray& value) override;
    bool boolean(const QString& key) const override;
    bool setBoolean(const QString& key, bool value) override;
    bool contains(const QString& key) const override;
    void remove(const QString& key) override;
    QStringList keys() const override;

    const QString& filePath() const { return m_filePath; }

private:
    bool flush(const QString& key);
    void restrictFile();

    QString m_filePath;
    mutable QMutex m_mutex;
    mutable QSettings m_settings;
};
