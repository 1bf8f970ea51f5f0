/*
 * Translates detection kinds between the enum, stored names, console names and German labels,
 * driven by two constant tables. Console names come in through the wire table and may then be
 * turned into line variants. Sets of kinds are listed by walking a fixed sequence, because a QSet
 * has no dependable order of its own. The pairing of line kinds with their plain kinds is spelled
 * out in several functions, which have to be changed together.
 */
#include "AppCore/TriggerKind.h"

#include <algorithm>

namespace {

struct KindInfo {
    TriggerKind kind;
    const char16_t* raw;
    const char16_t* label;
};

// Rows must follow the enum's declaration order, because info() uses the enum's number as the
// index: person is 1 and sits in row 1, counted from 0. Swapping two rows would still compile but
// give each of those kinds the other's name and label. ordered() takes its sequence from here too.
constexpr std::array<KindInfo, TriggerKinds::count> kInfo{{
    {TriggerKind::ring, u"ring", u"Klingel"},
    {TriggerKind::person, u"person", u"Person"},
    {TriggerKind::package, u"package", u"Paket"},
    {TriggerKind::animal, u"animal", u"Tier"},
    {TriggerKind::vehicle, u"vehicle", u"Fahrzeug"},
    {TriggerKind::licensePlate, u"licensePlate", u"Kennzeichen"},
    {TriggerKind::face, u"face", u"Gesicht"},
    {TriggerKind::motion, u"motion", u"Bewegung"},
    {TriggerKind::speak, u"speak", u"Sprache"},
    {TriggerKind::bark, u"bark", u"Hundebellen"},
    {TriggerKind::babyCry, u"babyCry", u"Babyweinen"},
    {TriggerKind::glassBreak, u"glassBreak", u"Glasbruch"},
    {TriggerKind::smoke, u"smoke", u"Rauchmelder"},
    {TriggerKind::carbonMonoxide, u"carbonMonoxide", u"CO-Melder"},
    {TriggerKind::siren, u"siren", u"Sirene"},
    {TriggerKind::carHorn, u"carHorn", u"Hupe"},
    {TriggerKind::burglar, u"burglar", u"Einbruchalarm"},
    {TriggerKind::personLine, u"personLine", u"Person überquert Linie"},
    {TriggerKind::vehicleLine, u"vehicleLine", u"Fahrzeug überquert Linie"},
    {TriggerKind::animalLine, u"animalLine", u"Tier überquert Linie"},
}};

struct WireName {
    const char16_t* wire;
    TriggerKind kind;
};

// Several names can lead to one kind, as pet and animal do. ring, motion and the three line kinds
// have no entry; a line kind is reached through lineVariant() instead.
constexpr std::array<WireName, 18> kWire{{
    {u"person", TriggerKind::person},
    {u"package", TriggerKind::package},
    {u"animal", TriggerKind::animal},
    {u"pet", TriggerKind::animal},
    {u"vehicle", TriggerKind::vehicle},
    {u"car", TriggerKind::vehicle},
    {u"licensePlate", TriggerKind::licensePlate},
    {u"face", TriggerKind::face},
    {u"alrmSpeak", TriggerKind::speak},
    {u"alrmBark", TriggerKind::bark},
    {u"alrmBabyCry", TriggerKind::babyCry},
    {u"alrmGlassBreak", TriggerKind::glassBreak},
    {u"alrmSmoke", TriggerKind::smoke},
    {u"smoke_cmonx", TriggerKind::smoke},
    {u"alrmCmonx", TriggerKind::carbonMonoxide},
    {u"alrmSiren", TriggerKind::siren},
    {u"alrmCarHorn", TriggerKind::carHorn},
    {u"alrmBurglar", TriggerKind::burglar},
}};

const KindInfo& info(TriggerKind kind)
{
    // The kind must be a declared enumerator, since its number is used as the index without a
    // check.
    return kInfo[static_cast<size_t>(kind)];
}

} // namespace

const std::array<TriggerKind, TriggerKinds::count>& TriggerKinds::ordered()
{
    // Built from kInfo on the first call. C++ runs this initialiser once even if threads arrive
    // together, and the returned reference stays valid between calls.
    static const std::array<TriggerKind, count> list = [] {
        std::array<TriggerKind, count> out{};
        for (size_t i = 0; i < kInfo.size(); ++i) {
            out[i] = kInfo[i].kind;
        }
        return out;
    }();
    return list;
}

const std::array<TriggerKind, TriggerKinds::count>& TriggerKinds::displayOrder()
{
    // Written out by hand, so a new kind has to be added here as well as to the enum and kInfo. If
    // only count grew, the last slot would be zero, which is ring, and chips() would list an
    // enabled ring twice.
    static const std::array<TriggerKind, count> list{
        TriggerKind::ring,           TriggerKind::person,       TriggerKind::package,     TriggerKind::animal,
        TriggerKind::vehicle,        TriggerKind::licensePlate, TriggerKind::face,        TriggerKind::speak,
        TriggerKind::bark,           TriggerKind::babyCry,      TriggerKind::glassBreak,  TriggerKind::smoke,
        TriggerKind::carbonMonoxide, TriggerKind::siren,        TriggerKind::carHorn,     TriggerKind::burglar,
        TriggerKind::motion,         TriggerKind::personLine,   TriggerKind::vehicleLine, TriggerKind::animalLine,
    };
    return list;
}

const std::array<TriggerKind, 3>& TriggerKinds::lineKinds()
{
    static const std::array<TriggerKind, 3> list{TriggerKind::personLine, TriggerKind::vehicleLine,
                                                 TriggerKind::animalLine};
    return list;
}

std::optional<TriggerKind> TriggerKinds::fromRawValue(QStringView raw)
{
    for (const KindInfo& entry : kInfo) {
        // Compares the whole text with case: licensePlate is found, licenseplate is not.
        if (raw == QStringView(entry.raw)) {
            return entry.kind;
        }
    }
    return std::nullopt;
}

std::optional<TriggerKind> TriggerKinds::fromWireValue(QStringView wire)
{
    if (wire.isEmpty()) {
        return std::nullopt;
    }
    for (const WireName& entry : kWire) {
        if (wire == QStringView(entry.wire)) {
            return entry.kind;
        }
    }
    return std::nullopt;
}

QString TriggerKinds::rawValue(TriggerKind kind)
{
    return QString::fromUtf16(info(kind).raw);
}

QString TriggerKinds::label(TriggerKind kind)
{
    return QString::fromUtf16(info(kind).label);
}

QString TriggerKinds::chipLabel(TriggerKind kind)
{
    // personLine becomes person first and so reads "Person", not "Person überquert Linie". The two
    // chips then look alike, and chips() tells them apart by list.
    return label(base(kind));
}

bool TriggerKinds::isLine(TriggerKind kind)
{
    return kind == TriggerKind::personLine || kind == TriggerKind::vehicleLine || kind == TriggerKind::animalLine;
}

std::optional<TriggerKind> TriggerKinds::lineVariant(TriggerKind kind)
{
    // Gives nothing for a kind that is already a line kind, as well as for kinds such as face that
    // have no line form.
    switch (kind) {
    case TriggerKind::person:
        return TriggerKind::personLine;
    case TriggerKind::vehicle:
        return TriggerKind::vehicleLine;
    case TriggerKind::animal:
        return TriggerKind::animalLine;
    default:
        return std::nullopt;
    }
}

// Reverses lineVariant(). Kinds other than the three line kinds come back unchanged, so callers
// needn't test isLine() first.
TriggerKind TriggerKinds::base(TriggerKind kind)
{
    switch (kind) {
    case TriggerKind::personLine:
        return TriggerKind::person;
    case TriggerKind::vehicleLine:
        return TriggerKind::vehicle;
    case TriggerKind::animalLine:
        return TriggerKind::animal;
    default:
        return kind;
    }
}

std::pair<QList<TriggerKind>, QList<TriggerKind>> TriggerKinds::chips(const TriggerKindSet& enabled)
{
    std::pair<QList<TriggerKind>, QList<TriggerKind>> out;
    // Walking the display order sorts both lists at once: motion, bark and personLine enabled give
    // bark, motion in the first list and personLine in the second.
    for (TriggerKind kind : displayOrder()) {
        if (!enabled.contains(kind)) {
            continue;
        }
        (isLine(kind) ? out.second : out.first).append(kind);
    }
    return out;
}

QList<TriggerKind> TriggerKinds::orderedList(const TriggerKindSet& kinds)
{
    QList<TriggerKind> out;
    // Walks the fixed order and asks the set, not the reverse, so equal sets give equal lists.
    for (TriggerKind kind : ordered()) {
        if (kinds.contains(kind)) {
            out.append(kind);
        }
    }
    return out;
}

QStringList TriggerKinds::orderedRawValues(const TriggerKindSet& kinds)
{
    QStringList out;
    for (TriggerKind kind : orderedList(kinds)) {
        out.append(rawValue(kind));
    }
    return out;
}

TriggerKindSet TriggerKinds::fromWireValues(const QStringList& names, bool lineCrossing)
{
    TriggerKindSet out;
    for (const QString& name : names) {
        auto kind = fromWireValue(name);
        if (!kind) {
            continue;
        }
        // With lineCrossing, person and face become personLine and face: a kind without a variant
        // is kept, not dropped.
        if (lineCrossing) {
            if (auto variant = lineVariant(*kind)) {
                kind = variant;
            }
        }
        out.insert(*kind);
    }
    return out;
}

std::optional<TriggerKind> TriggerKinds::fromJson(const QJsonValue& value)
{
    if (!value.isString()) {
        return std::nullopt;
    }
    return fromRawValue(value.toString());
}
