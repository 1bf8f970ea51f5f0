/*
 * Holds the announcements, the chosen microphone and the two volumes, and converts them to and
 * from JSON. Loading starts from the bundled announcements, replaces them when a list is stored,
 * and passes everything through the constructor, which brings the volumes into range. The editing
 * methods find entries by id through indexOf and leave the list alone when an id is unknown. List
 * order is kept in the JSON, so a move lasts across saving and loading.
 */
#include "Models/SoundSettings.h"

#include "Models/UserText.h"

#include "AppCore/JsonRead.h"
#include "AppCore/JsonWriter.h"

#include <cmath>

SoundSettings::SoundSettings(QList<Announcement> announcements_, std::optional<QString> microphoneUID_,
                             double talkVolume_, double announcementVolume_)
    : announcements(std::move(announcements_))
    , microphoneUID(std::move(microphoneUID_))
    , talkVolume(sanitizedVolume(talkVolume_))
    , announcementVolume(sanitizedVolume(announcementVolume_))
{
}

double SoundSettings::sanitizedVolume(double volume)
{
    // Tested before the clamp because std::clamp would let a NaN through. Infinities also become
    // the default here, not 0 or 1.
    if (!std::isfinite(volume)) {
        return defaultVolume;
    }
    return std::clamp(volume, 0.0, 1.0);
}

const Announcement& SoundSettings::bundledBinGleichDa()
{
    static const Announcement entry(QUuid(QStringLiteral("6F0C6A52-4C4B-4E58-9B1E-2F3C1C0A0001")),
                                    QStringLiteral("Bin gleich da"), Announcement::Kind::speech,
                                    QStringLiteral("Bin gleich da! Einen kleinen Moment, bitte."), std::nullopt,
                                    std::nullopt, QStringLiteral("bin-gleich-da"), 2.74);
    return entry;
}

const Announcement& SoundSettings::bundledPaket()
{
    static const Announcement entry(QUuid(QStringLiteral("6F0C6A52-4C4B-4E58-9B1E-2F3C1C0A0002")),
                                    QStringLiteral("Paket bitte abstellen"), Announcement::Kind::speech,
                                    QStringLiteral("Paket bitte abstellen."), std::nullopt, std::nullopt,
                                    QStringLiteral("paket-abstellen"), 4.0);
    return entry;
}

const QList<Announcement>& SoundSettings::bundled()
{
    // Built on the first call and shared afterwards; callers that change the list work on a copy,
    // as fromJson does. The order here is the order a new list starts with.
    static const QList<Announcement> entries{bundledBinGleichDa(), bundledPaket()};
    return entries;
}

qsizetype SoundSettings::indexOf(const QUuid& id) const
{
    for (qsizetype i = 0; i < announcements.size(); ++i) {
        if (announcements[i].id == id) {
            return i;
        }
    }
    return -1;
}

std::optional<Announcement> SoundSettings::announcement(const QUuid& id) const
{
    const qsizetype index = indexOf(id);
    return index < 0 ? std::nullopt : std::optional<Announcement>(announcements[index]);
}

void SoundSettings::update(const Announcement& entry)
{
    const qsizetype index = indexOf(entry.id);
    if (index >= 0) {
        // Replaced in place, so the entry keeps its position.
        announcements[index] = entry;
    }
}

void SoundSettings::move(const QUuid& id, const QUuid& to)
{
    if (id == to) {
        return;
    }
    const qsizetype from = indexOf(id);
    const qsizetype target = indexOf(to);
    if (from < 0 || target < 0) {
        return;
    }
    // `target` was found before the removal and is deliberately not adjusted. In A, B, C, moving A
    // to C gives B, C, A, and moving C to A gives C, A, B: the entry takes the index the other one
    // had. The index stays valid, since the shortened list still allows inserting at its end.
    const Announcement entry = announcements.takeAt(from);
    announcements.insert(target, entry);
}

std::optional<Announcement> SoundSettings::remove(const QUuid& id)
{
    const qsizetype index = indexOf(id);
    if (index < 0) {
        return std::nullopt;
    }
    return announcements.takeAt(index);
}

QSet<QString> SoundSettings::referencedFiles() const
{
    // A set, so a file used by several entries is listed once.
    QSet<QString> names;
    for (const Announcement& entry : announcements) {
        if (entry.fileName) {
            names.insert(*entry.fileName);
        }
    }
    return names;
}

std::optional<Announcement> SoundSettings::bundledOriginal(const Announcement& entry)
{
    if (!entry.bundledResource) {
        return std::nullopt;
    }
    for (const Announcement& original : bundled()) {
        // Matched by resource, not by id or text, so an entry whose text was edited still finds
        // its original.
        if (original.bundledResource == entry.bundledResource) {
            return original;
        }
    }
    return std::nullopt;
}

bool SoundSettings::offersBundledVoice(const Announcement& entry, const QString& text)
{
    const auto original = bundledOriginal(entry);
    // Compares the given text, not the entry's own, with the original wording. Only the given text
    // is trimmed.
    return original && original->text == UserText::trimmed(text);
}

std::optional<SoundSettings> SoundSettings::fromJson(QByteArrayView bytes)
{
    const auto object = JsonRead::parseObject(bytes);
    if (!object) {
        return std::nullopt;
    }
    // The bundled entries stand only when no list is present. A stored empty list stays empty, so
    // removed announcements do not come back.
    QList<Announcement> entries = bundled();
    if (const auto list = JsonRead::array(*object, u"announcements"); list.isPresent()) {
        entries.clear();
        for (const QJsonValue& element : list.value) {
            // An element that cannot be read is dropped; the others are kept in order.
            if (auto entry = Announcement::fromJson(element)) {
                entries.append(std::move(*entry));
            }
        }
    }
    // Stands in for either volume that is missing. A record with only a "cameraVolume" of 0.4
    // gives 0.4 for both; with none of the three, both get the default. The constructor then
    // limits the values, so 1.7 becomes 1.0.
    const double fallback = JsonRead::number(*object, u"cameraVolume").valueOr(defaultVolume);
    return SoundSettings(std::move(entries), JsonRead::string(*object, u"microphoneUID").optional(),
                         JsonRead::number(*object, u"talkVolume").valueOr(fallback),
                         JsonRead::number(*object, u"announcementVolume").valueOr(fallback));
}

std::optional<QByteArray> SoundSettings::toJson() const
{
    JsonWriter writer;
    writer.beginObject();
    writer.key(u"announcements").beginArray();
    for (const Announcement& entry : announcements) {
        entry.write(writer);
    }
    writer.endArray();
    if (microphoneUID) {
        writer.field(u"microphoneUID", *microphoneUID);
    }
    writer.field(u"talkVolume", talkVolume);
    writer.field(u"announcementVolume", announcementVolume);
    // Repeats the talk volume under the key that fromJson uses as its fallback. Reading this
    // record back ignores it, as both volumes are present.
    writer.field(u"cameraVolume", talkVolume);
    writer.endObject();
    return writer.finish();
}
