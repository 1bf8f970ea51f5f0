#pragma once

#include <QList>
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
    // One value of the file outside what the settings page can set.
    struct OutOfRange {
        Field field;
        double value;

        bool operator==(const OutOfRange&) const = default;
    };
    // Every value of the file that is out of range, in the order given.
    static ConfigTransferError outOfRange(QList<OutOfRange> values)
    {
        ConfigTransferError error(Kind::outOfRange, 0);
        error.m_outOfRange = std::move(values);
        return error;
    }

    Kind kind() const { return m_kind; }
    // The file's schema version (unsupportedVersion only).
    qint64 version() const { return m_version; }
    // The settings and the file's values (outOfRange only).
    const QList<OutOfRange>& outOfRangeValues() const { return m_outOfRange; }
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
    QList<OutOfRange> m_outOfRange;
};
