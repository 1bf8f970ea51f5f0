#pragma once

#include "AppCore/Date.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>
#include <vector>

// Writes compact JSON with keys in the order they are given, so a stored
// record keeps a fixed byte layout. A non-finite number is never written:
// it marks the writer as failed and `finish()` returns nothing, so the
// caller keeps the old record instead of storing one the next load refuses.
class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(QStringView name);

    JsonWriter& null();
    JsonWriter& value(bool b);
    JsonWriter& value(int i) { return value(static_cast<qint64>(i)); }
    JsonWriter& value(qint64 i);
    JsonWriter& value(double d);
    JsonWriter& value(QStringView text);
    JsonWriter& value(const QString& text) { return value(QStringView(text)); }
    JsonWriter& value(const char16_t* text) { return value(QStringView(text)); }
    JsonWriter& value(const QUuid& uuid); // upper-case UUID text
    JsonWriter& value(Date date); // seconds since 2001
    // Any Qt JSON value (objects come out with sorted keys).
    JsonWriter& value(const QJsonValue& json);

    // Shorthand for key(name).value(v).
    template <typename T>
    JsonWriter& field(QStringView name, const T& v)
    {
        key(name);
        return value(v);
    }

    bool failed() const { return m_failed; }
    // The document, or nothing when a value could not be encoded or the
    // nesting is unbalanced.
    std::optional<QByteArray> finish() const;

    // Compact encoding of a Qt JSON value that refuses non-finite numbers.
    static std::optional<QByteArray> encode(const QJsonValue& json);
    static QByteArray quoted(QStringView text);

private:
    void beforeValue();
    void writeNumber(double d);

    QByteArray m_out;
    std::vector<bool> m_needsComma; // one per open container
    bool m_afterKey = false;
    bool m_failed = false;
};
