#pragma once

#include "Platform/UserDefaults.h"

#include <QMutex>
#include <QSettings>
#include <QString>

#include <memory>

// User defaults in an INI file that only its owner may read or write
// (mode 0600, in a folder of mode 0700; an existing folder others may write
// to is narrowed to 0700). Every write is flushed to disk before the call
// returns and reports its own result. A file with lines that cannot be read
// is kept aside once (beside it, "<file>.damaged") before it is rewritten.
// The file is never written through a symbolic link: anyone who could place
// one could send the values elsewhere.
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
    bool refused(const QString& key) const;
    bool restrictFile();
    void restrictFolder();
    void keepDamagedFileAside();

    QString m_filePath;
    // Guards m_settings and the file behind it: every read, write and flush.
    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
};
