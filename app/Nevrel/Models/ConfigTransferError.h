#pragma once

#include <QString>

// Why a configuration file was refused; nothing was changed.
class ConfigTransferError {
public:
    enum class Kind { unreadable, unsupportedVersion };

    static ConfigTransferError unreadable() { return ConfigTransferError(Kind::unreadable, 0); }
    static ConfigTransferError unsupportedVersion(qint64 version)
    {
        return ConfigTransferError(Kind::unsupportedVersion, version);
    }

    Kind kind() const { return m_kind; }
    // The file's schema version (unsupportedVersion only).
    qint64 version() const { return m_version; }
    // What the user is shown.
    QString description() const;

    bool operator==(const ConfigTransferError&) const = default;

private:
    ConfigTransferError(Kind kind, qint64 version)
        : m_kind(kind)
        , m_version(version)
    {
    }

    Kind m_kind;
    qint64 m_version;
};
