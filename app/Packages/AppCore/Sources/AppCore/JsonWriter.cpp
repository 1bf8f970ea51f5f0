/*
 * Appends JSON text to one buffer as the calls arrive, without building a tree first. A stack with
 * one flag per open container tells when a comma is due, and m_afterKey ties a key to the value
 * that follows it. A key or closing call made outside a container or straight after another key
 * sets m_failed, as does a non-finite number. Nothing resets that flag, so later calls may go on
 * writing but finish withholds the text.
 */
#include "AppCore/JsonWriter.h"

#include "AppCore/UuidText.h"

#include <QJsonArray>
#include <QJsonObject>

#include <charconv>
#include <cmath>
#include <cstdio>

// Has to run before a value or an opening bracket is appended, since it writes the comma that
// separates it from the previous sibling.
void JsonWriter::beforeValue()
{
    // key has already written the comma for the whole pair and marked the container as non-empty,
    // so the value adds none.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_needsComma.empty()) {
        // In [1,2] the flag is false before 1, which gets no comma, and true before 2, which does.
        if (m_needsComma.back()) {
            m_out.append(',');
        }
        m_needsComma.back() = true;
    }
}

JsonWriter& JsonWriter::beginObject()
{
    beforeValue();
    m_out.append('{');
    // Pushed only after beforeValue, which must still see the parent's flag. The other way round,
    // the comma would be missing before this container and a stray one would precede its first
    // element.
    m_needsComma.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endObject()
{
    // After a key a value is still owed; closing here would leave a name and colon with nothing
    // behind them.
    if (m_needsComma.empty() || m_afterKey) {
        m_failed = true;
        return *this;
    }
    // Uncovers the parent's flag, which was set when this container was opened, so the next
    // sibling gets its comma.
    m_needsComma.pop_back();
    m_out.append('}');
    return *this;
}

JsonWriter& JsonWriter::beginArray()
{
    beforeValue();
    m_out.append('[');
    m_needsComma.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endArray()
{
    if (m_needsComma.empty() || m_afterKey) {
        m_failed = true;
        return *this;
    }
    m_needsComma.pop_back();
    m_out.append(']');
    return *this;
}

JsonWriter& JsonWriter::key(QStringView name)
{
    if (m_needsComma.empty() || m_afterKey) {
        m_failed = true;
        return *this;
    }
    if (m_needsComma.back()) {
        m_out.append(',');
    }
    m_needsComma.back() = true;
    m_out.append(quoted(name));
    m_out.append(':');
    m_afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::null()
{
    beforeValue();
    m_out.append("null");
    return *this;
}

JsonWriter& JsonWriter::value(bool b)
{
    beforeValue();
    m_out.append(b ? "true" : "false");
    return *this;
}

JsonWriter& JsonWriter::value(qint64 i)
{
    beforeValue();
    m_out.append(QByteArray::number(i));
    return *this;
}

void JsonWriter::writeNumber(double d)
{
    if (!std::isfinite(d)) {
        m_failed = true;
        // A placeholder that keeps the buffer well formed; with m_failed set it never leaves
        // through finish.
        m_out.append("null");
        return;
    }
    // Integral values within the exact range print without a fraction.
    if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0) {
        // 3.0 prints as 3, and -0.0 passes the test as well and prints as 0. The 2^53 bound also
        // keeps the cast within qint64.
        m_out.append(QByteArray::number(static_cast<qint64>(d)));
        return;
    }
    // Shortest text that reads back to the same double. std::to_chars does
    // not look at the C locale, which QCoreApplication sets from the
    // environment (a German one would write "0,5").
    char buffer[40];
    // to_chars writes no terminating zero, so the length comes from written.ptr. The shortest form
    // of a double takes at most 24 characters, as in -2.2250738585072014e-308, which fits the
    // buffer.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, d);
    m_out.append(buffer, written.ptr - buffer);
}

JsonWriter& JsonWriter::value(double d)
{
    beforeValue();
    writeNumber(d);
    return *this;
}

JsonWriter& JsonWriter::value(QStringView text)
{
    beforeValue();
    m_out.append(quoted(text));
    return *this;
}

JsonWriter& JsonWriter::value(const QUuid& uuid)
{
    return value(UuidText::format(uuid));
}

JsonWriter& JsonWriter::value(Date date)
{
    return value(date.secondsSinceReference());
}

JsonWriter& JsonWriter::value(const QJsonValue& json)
{
    // Walks the tree by recursion through the same public calls, so commas, escaping and the
    // refusal of non-finite numbers apply at every depth.
    switch (json.type()) {
    case QJsonValue::Null:
    // Undefined has no JSON form of its own and is written as null.
    case QJsonValue::Undefined:
        return null();
    case QJsonValue::Bool:
        return value(json.toBool());
    case QJsonValue::Double:
        // Numbers that Qt holds as integers take the qint64 path, since the double path would
        // round large ones.
        if (json.toVariant().typeId() == QMetaType::LongLong) {
            return value(json.toInteger());
        }
        return value(json.toDouble());
    case QJsonValue::String:
        return value(json.toString());
    case QJsonValue::Array: {
        beginArray();
        for (const QJsonValue& element : json.toArray()) {
            value(element);
        }
        return endArray();
    }
    case QJsonValue::Object: {
        beginObject();
        const QJsonObject object = json.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            key(it.key());
            value(it.value());
        }
        return endObject();
    }
    }
    return *this;
}

std::optional<QByteArray> JsonWriter::finish() const
{
    // Open containers or a key without its value mean that the text stops short; an empty buffer
    // means that nothing was written.
    if (m_failed || !m_needsComma.empty() || m_afterKey || m_out.isEmpty()) {
        return std::nullopt;
    }
    return m_out;
}

std::optional<QByteArray> JsonWriter::encode(const QJsonValue& json)
{
    JsonWriter writer;
    writer.value(json);
    return writer.finish();
}

QByteArray JsonWriter::quoted(QStringView text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out.append('"');
    // Escaping works on UTF-8 bytes. Those of a multi-byte character are all 0x80 or above, so
    // none is mistaken for a quote, backslash or control character and they pass through
    // unchanged.
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        // Where char is signed, a byte from 0x80 up would be negative and wrongly pass the `<
        // 0x20` test without this cast.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out.append(escape);
            } else {
                out.append(ch);
            }
        }
    }
    out.append('"');
    return out;
}
