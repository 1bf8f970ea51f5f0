#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

// The raw values of a small enumeration, in declaration order.
template <typename E, std::size_t N>
class RawValueTable {
public:
    using Entry = std::pair<E, std::u16string_view>;

    constexpr explicit RawValueTable(std::array<Entry, N> entries)
        : m_entries(entries)
    {
    }

    QString rawValue(E value) const
    {
        for (const Entry& entry : m_entries) {
            if (entry.first == value) {
                return QStringView(entry.second).toString();
            }
        }
        return QString();
    }

    // Exact, case-sensitive match.
    std::optional<E> fromRawValue(QStringView raw) const
    {
        for (const Entry& entry : m_entries) {
            if (raw == QStringView(entry.second)) {
                return entry.first;
            }
        }
        return std::nullopt;
    }

    constexpr std::array<E, N> allCases() const
    {
        std::array<E, N> cases{};
        for (std::size_t i = 0; i < N; ++i) {
            cases[i] = m_entries[i].first;
        }
        return cases;
    }

private:
    std::array<Entry, N> m_entries;
};

// The helpers of an enumeration stored by its raw value. `Names` has a
// static `table` (a RawValueTable) of the enumeration `E`.
template <typename Names, typename E>
class RawValues {
public:
    static QString rawValue(E value) { return Names::table.rawValue(value); }
    static std::optional<E> fromRawValue(QStringView raw) { return Names::table.fromRawValue(raw); }
    // The raw value as JSON text; nothing for other texts and non-texts.
    static std::optional<E> fromJson(const QJsonValue& value)
    {
        return value.isString() ? fromRawValue(value.toString()) : std::nullopt;
    }
};
