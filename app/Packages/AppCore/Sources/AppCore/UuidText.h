#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>

#include <functional>
#include <optional>

// The one text form of ids in our stored records: 36 characters, hyphenated,
// upper-case hex when written, either case accepted when read. Braces,
// missing hyphens and surrounding blanks are refused.
class UuidText {
public:
    static std::optional<QUuid> parse(QStringView text);
    static QString format(const QUuid& uuid);
    static QUuid random();
};

template <>
struct std::hash<QUuid> {
    size_t operator()(const QUuid& uuid) const noexcept { return qHash(uuid); }
};
