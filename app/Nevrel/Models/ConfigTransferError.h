#pragma once

#include <QString>

// Why a configuration file was refused; nothing was changed.
class ConfigTransferError {
public:
    enum class Kind { unreadable, unsupportedVersion, outOfRange };
    // A setting whose value a file may give outside what the settings page
    // can set.
    enum class Field { edgeMargin, autoCloseTimeout };

    static ConfigTransferError unreadable() { return ConfigTransferError(Kind::unreadable, 0); }
    static ConfigTransferError unsupportedVersion(qint64 version)
    {
        return ConfigTransferError(Kind::unsupportedVersion, version);
    }
    static ConfigTransferError outOfRange(Field field, double value)
    {
        ConfigTransferError error(Kind::outOfRange, 0);
        error.m_field = field;
        error.m_value = value;
        return error;
    }

    Kind kind() const { return m_kind; }
    // The file's schema version (unsupportedVersion only).
    qint64 version() const { return m_version; }
    // The setting and the file's value (outOfRange only).
    Field field() const { return m_field; }
    double value() const { return m_value; }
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
    Field m_field = Field::edgeMargin;
    double m_value = 0;
};
