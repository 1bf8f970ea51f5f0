#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The application's preference store: data values and Boolean flags under
// text keys. Writes are synchronous; a flag that was never set reads as
// false. Implementations keep what they are given byte for byte.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The bytes stored under the key, or nothing when the key is absent.
    virtual std::optional<QByteArray> data(const QString& key) const = 0;
    // False when the value could not be stored.
    virtual bool setData(const QString& key, const QByteArray& value) = 0;

    // False when absent.
    virtual bool boolean(const QString& key) const = 0;
    virtual bool setBoolean(const QString& key, bool value) = 0;

    virtual bool contains(const QString& key) const = 0;
    virtual void remove(const QString& key) = 0;
    // Every stored key, sorted.
    virtual QStringList keys() const = 0;
};
