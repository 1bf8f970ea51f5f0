/*
 * Converts sound library entries to and from JSON and derives the names, tags and length labels
 * shown for them. Reading passes the file name and the gain through the same static checks that
 * other code can call, and drops a value that fails while keeping the entry. No flag records that
 * a name was made automatically: `hasAutomaticName()` runs `suggestedName()` on the text again and
 * compares. Changing the naming rules therefore makes names stored under the old rules count as
 * chosen by hand.
 */
#include "Models/Announcement.h"

#include "Models/UserText.h"

#include "AppCore/JsonRead.h"
#include "AppCore/JsonWriter.h"

#include <QChar>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace {

constexpr qsizetype maxNameLength = 32;

bool isPunctuation(char32_t c)
{
    return QChar::isPunct(c);
}

// Without white space, line breaks and punctuation at both ends.
QString trimmedOfPunctuation(const QString& text)
{
    // Works on whole code points, so a character stored as a surrogate pair is tested once and
    // never cut in half.
    const QList<uint> codes = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = codes.size();
    auto strip = [](char32_t c) { return UserText::isWhitespace(c) || isPunctuation(c); };
    while (begin < end && strip(codes[begin])) {
        ++begin;
    }
    // Stops at `begin`, so a text of nothing but punctuation ends with both indexes equal and
    // gives an empty string.
    while (end > begin && strip(codes[end - 1])) {
        --end;
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codes.constData()) + begin, end - begin);
}

// White space that is not a line break.
bool isBlank(QChar c)
{
    return c.isSpace() && c != u'\n' && c != u'\r' && c != u'\v' && c != u'\f' && c != QChar(0x85) &&
           c != QChar(0x2028) && c != QChar(0x2029);
}

} // namespace

Announcement::Announcement(QUuid id_, QString name_, Kind kind_, QString text_, std::optional<QString> voiceIdentifier_,
                           std::optional<QString> fileName_, std::optional<QString> bundledResource_, double duration_,
                           std::optional<double> loudnessGain_)
    : id(id_)
    , name(std::move(name_))
    , kind(kind_)
    , text(std::move(text_))
    , voiceIdentifier(std::move(voiceIdentifier_))
    , fileName(std::move(fileName_))
    , bundledResource(std::move(bundledResource_))
    , duration(duration_)
{
    // A gain that fails the check leaves the field absent; it is not clamped into the range.
    if (loudnessGain_ && isAcceptableGain(*loudnessGain_)) {
        loudnessGain = loudnessGain_;
    }
}

std::optional<QString> Announcement::plainFileName(const QString& stored)
{
    QString name = stored;
    // Slashes at the end must go first, or the cut after the last slash would leave nothing:
    // "a/b.mp3/" becomes "b.mp3", while "///" becomes empty and is refused.
    while (name.endsWith(u'/')) {
        name.chop(1);
    }
    // Without a slash `lastIndexOf()` returns -1, so the cut starts at 0 and keeps the whole name.
    name = name.mid(name.lastIndexOf(u'/') + 1);
    if (name.isEmpty() || name == u"." || name == u"..") {
        return std::nullopt;
    }
    return name;
}

bool Announcement::isAcceptableGain(double gain)
{
    return std::isfinite(gain) && gain > 0 && gain < 100;
}

QString Announcement::fileFormat() const
{
    // The library keeps each file under the extension it came with; its
    // "Gong" is the application's own chime, a wave file.
    if (fileName && fileName->endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive)) {
        return QStringLiteral("WAV");
    }
    return QStringLiteral("MP3");
}

QString Announcement::badge() const
{
    return kind == Kind::file ? fileFormat() : QStringLiteral("KI-STIMME");
}

QString Announcement::menuTag() const
{
    return kind == Kind::file ? fileFormat() : QStringLiteral("KI-Stimme");
}

bool Announcement::hasAutomaticName() const
{
    // The placeholder counts as automatic for both kinds, even if somebody typed it.
    if (name == newName) {
        return true;
    }
    // File entries stop here: a name taken from the file is not recognised as automatic, since the
    // path it came from is not kept in the entry.
    return kind == Kind::speech && name == suggestedName(text);
}

QString Announcement::suggestedName(const QString& text)
{
    const QString trimmed = UserText::trimmed(text);
    if (trimmed.isEmpty()) {
        return newName;
    }
    static const QRegularExpression separators(QStringLiteral("[.!?\\n]"));
    // Skipping empty parts lets a text that starts with separators still find its first words:
    // "...Hallo. Bitte" gives "Hallo".
    const QStringList pieces = trimmed.split(separators, Qt::SkipEmptyParts);
    // A text made only of separators, such as "?!", leaves no pieces; the whole text is then used,
    // stripped to nothing below, and the placeholder is returned.
    const QString first = pieces.isEmpty() ? trimmed : pieces.first();
    const QString piece = trimmedOfPunctuation(first);
    if (piece.isEmpty()) {
        return newName;
    }
    // The ellipsis takes one of the 32 places: a piece of 33 characters keeps its first 31 and
    // gains the ellipsis. Blanks at the cut are removed, so the result can be shorter; a piece of
    // exactly 32 stays whole.
    if (UserText::characterCount(piece) > maxNameLength) {
        return UserText::trimmedWhere(UserText::firstCharacters(piece, maxNameLength - 1), isBlank) + QChar(0x2026);
    }
    return piece;
}

QString Announcement::suggestedNameForFile(const QString& path)
{
    // Only the last extension is removed: "Tor.neu.mp3" gives "Tor.neu", and ".mp3" leaves
    // nothing, so the placeholder is used.
    const QString base = UserText::trimmed(QFileInfo(path).completeBaseName());
    return base.isEmpty() ? newName : base;
}

QString Announcement::lengthText(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0) {
        return QStringLiteral("\u2013:\u2013");
    }
    // Rounding comes before the split into minutes and seconds, so 59.6 gives "1:00" and not
    // "0:60". A known length below half a second is raised to "0:01". Minutes are not carried into
    // hours: 3600 gives "60:00".
    const auto whole = std::max<long long>(1, std::llround(seconds));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

std::optional<Announcement> Announcement::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const auto id = JsonRead::uuid(object, u"id");
    const auto name = JsonRead::string(object, u"name");
    const auto kindText = JsonRead::string(object, u"kind");
    if (!id.isPresent() || !name.isPresent() || !kindText.isPresent()) {
        return std::nullopt;
    }
    Kind kind;
    if (kindText.value == u"file") {
        kind = Kind::file;
    } else if (kindText.value == u"speech") {
        kind = Kind::speech;
    } else {
        // An unknown kind fails the whole entry instead of falling back to speech, the member's
        // default.
        return std::nullopt;
    }

    Announcement entry;
    entry.id = id.value;
    entry.name = name.value;
    entry.kind = kind;
    entry.text = JsonRead::string(object, u"text").valueOr(QString());
    entry.voiceIdentifier = JsonRead::string(object, u"voiceIdentifier").optional();
    // A stored path is reduced to its last component. If nothing usable remains the field stays
    // absent, and an entry with a bundled resource then counts as using that recording.
    if (const auto stored = JsonRead::string(object, u"fileName"); stored.isPresent()) {
        entry.fileName = plainFileName(stored.value);
    }
    entry.bundledResource = JsonRead::string(object, u"bundledResource").optional();
    const double duration = JsonRead::number(object, u"duration").valueOr(0);
    // Negative and non-finite lengths become 0, the value for not measured.
    entry.duration = std::isfinite(duration) && duration > 0 ? duration : 0;
    if (const auto gain = JsonRead::number(object, u"loudnessGain"); gain.isPresent() && isAcceptableGain(gain.value)) {
        entry.loudnessGain = gain.value;
    }
    return entry;
}

void Announcement::write(JsonWriter& writer) const
{
    writer.beginObject();
    writer.field(u"id", id);
    writer.field(u"name", name);
    writer.field(u"kind", kind == Kind::file ? u"file" : u"speech");
    writer.field(u"text", text);
    // Absent optional fields are left out, not written as null, and `fromJson()` reads them back
    // as absent.
    if (voiceIdentifier) {
        writer.field(u"voiceIdentifier", *voiceIdentifier);
    }
    if (fileName) {
        writer.field(u"fileName", *fileName);
    }
    if (bundledResource) {
        writer.field(u"bundledResource", *bundledResource);
    }
    writer.field(u"duration", duration);
    if (loudnessGain) {
        writer.field(u"loudnessGain", *loudnessGain);
    }
    writer.endObject();
}
