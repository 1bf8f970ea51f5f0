#pragma once

#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

// The twenty detection kinds a console camera can raise an event for.
// The raw value (the stored form) equals the case name; the console's own
// detection names ("wire values") only map into kinds, never back.
enum class TriggerKind {
    ring,
    person,
    package,
    animal,
    vehicle,
    licensePlate,
    face,
    motion,
    speak,
    bark,
    babyCry,
    glassBreak,
    smoke,
    carbonMonoxide,
    siren,
    carHorn,
    burglar,
    personLine,
    vehicleLine,
    animalLine,
};

using TriggerKindSet = QSet<TriggerKind>;

inline size_t qHash(TriggerKind kind, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(kind), seed);
}

class TriggerKinds {
public:
    static constexpr int count = 20;

    // Declaration order; stored lists of kinds always follow it.
    static const std::array<TriggerKind, count>& ordered();
    static const std::array<TriggerKind, count>& allCases() { return ordered(); }
    // Shown order: declaration order with motion moved after burglar.
    static const std::array<TriggerKind, count>& displayOrder();
    static const std::array<TriggerKind, 3>& lineKinds();

    static std::optional<TriggerKind> fromRawValue(QStringView raw);
    static std::optional<TriggerKind> fromWireValue(QStringView wire);
    static QString rawValue(TriggerKind kind);

    static QString label(TriggerKind kind);
    static QString chipLabel(TriggerKind kind);
    static bool isLine(TriggerKind kind);
    static std::optional<TriggerKind> lineVariant(TriggerKind kind);
    static TriggerKind base(TriggerKind kind);

    // Members of `enabled` in display order, split into detections and lines.
    static std::pair<QList<TriggerKind>, QList<TriggerKind>> chips(const TriggerKindSet& enabled);

    // Members of the set in declaration order.
    static QList<TriggerKind> orderedList(const TriggerKindSet& kinds);
    // Raw values of the set's members in declaration order.
    static QStringList orderedRawValues(const TriggerKindSet& kinds);

    // Console detection names to kinds: unknown names dropped, duplicates
    // collapsed; for a line-crossing event each kind becomes its line variant
    // where it has one.
    static TriggerKindSet fromWireValues(const QStringList& names, bool lineCrossing);

    // JSON: a raw-value string; decoding anything else gives nothing.
    static QJsonValue toJson(TriggerKind kind) { return QJsonValue(rawValue(kind)); }
    static std::optional<TriggerKind> fromJson(const QJsonValue& value);
};
