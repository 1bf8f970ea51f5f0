/*
 * Builds short German texts from the values passed in. Clock and date texts go through formatted()
 * and inZone(), so they share one time zone conversion and one locale; the relative forms first
 * compare calendar days with dayOffset() and then pick their wording. The other methods trim and
 * join strings, with cameraState() relying on until() and actionTarget() on actionAddress() and
 * quoted().
 */
#include "AppCore/DisplayText.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace {

const QLocale& germanLocale()
{
    // Built once, on first use, and fixed to German, so the texts do not follow the system's
    // language.
    static const QLocale locale(QLocale::German, QLocale::Germany);
    return locale;
}

// The moment as a wall-clock time in the zone. Fractions of a millisecond
// are cut, like every clock display cuts the seconds it has not completed.
QDateTime inZone(Date date, const QTimeZone& timeZone)
{
    // floor() cuts downwards before 1970 as well, where a bare cast would go towards zero: -0.5 ms
    // becomes -1, not 0.
    const auto msecs = static_cast<qint64>(std::floor(date.unixSeconds() * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(msecs, timeZone);
}

QString formatted(Date date, const QTimeZone& timeZone, const QString& pattern)
{
    return germanLocale().toString(inZone(date, timeZone), pattern);
}

QString dayMonth(Date date, const QTimeZone& timeZone)
{
    return formatted(date, timeZone, QStringLiteral("dd.MM."));
}

// Calendar days from now's day to the date's day: 0 today, -1 yesterday.
qint64 dayOffset(Date date, Date now, const QTimeZone& timeZone)
{
    // Compares calendar dates, not elapsed time: 23:59 seen from 00:01 the next day gives -1 after
    // only two minutes.
    return inZone(now, timeZone).date().daysTo(inZone(date, timeZone).date());
}

} // namespace

QString DisplayText::time(Date date, const QTimeZone& timeZone)
{
    return formatted(date, timeZone, QStringLiteral("HH:mm"));
}

QString DisplayText::timeWithSeconds(Date date, const QTimeZone& timeZone)
{
    return formatted(date, timeZone, QStringLiteral("HH:mm:ss"));
}

QString DisplayText::popupChip(const std::optional<QString>& kind, const QString& camera, Date date, bool seconds,
                               const QTimeZone& timeZone)
{
    QStringList parts;
    // A missing or blank kind adds no part, so the chip does not begin with a separator.
    if (kind && !kind->trimmed().isEmpty()) {
        parts.append(kind->trimmed());
    }
    const QString name = camera.trimmed();
    parts.append(name.isEmpty() ? QStringLiteral("Kamera") : name);
    parts.append(seconds ? timeWithSeconds(date, timeZone) : time(date, timeZone));
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString DisplayText::shortTime(Date date, Date now, const QTimeZone& timeZone)
{
    switch (dayOffset(date, now, timeZone)) {
    case 0:
        return time(date, timeZone);
    case -1:
        return QStringLiteral("gestern");
    // Future days end up here too, so an event dated tomorrow shows its day and month.
    default:
        return dayMonth(date, timeZone);
    }
}

QString DisplayText::dayAndTime(Date date, Date now, const QTimeZone& timeZone)
{
    switch (dayOffset(date, now, timeZone)) {
    case 0:
        return QStringLiteral("heute, ") + time(date, timeZone);
    case -1:
        return QStringLiteral("gestern, ") + time(date, timeZone);
    default:
        return dayMonth(date, timeZone) + QStringLiteral(", ") + time(date, timeZone);
    }
}

QString DisplayText::until(Date date, Date now, const QTimeZone& timeZone)
{
    switch (dayOffset(date, now, timeZone)) {
    case 0:
        return QStringLiteral("bis ") + time(date, timeZone);
    case 1:
        return QStringLiteral("bis morgen, ") + time(date, timeZone);
    // Past days end up here too, since only today and tomorrow have a wording of their own.
    default:
        return QStringLiteral("bis ") + dayMonth(date, timeZone) + QStringLiteral(", ") + time(date, timeZone);
    }
}

QString DisplayText::cameraState(const QStringList& triggerLabels, bool webhook, const std::optional<Date>& mutedUntil,
                                 Date now, const QTimeZone& timeZone)
{
    // The presence of a date alone means muted. It is not compared with now, so the caller must
    // pass none once the mute is over.
    if (mutedUntil) {
        return QStringLiteral("stumm ") + until(*mutedUntil, now, timeZone);
    }
    QStringList parts = triggerLabels;
    if (webhook) {
        parts.append(QStringLiteral("Webhook"));
    }
    return parts.isEmpty() ? QStringLiteral("Aus") : parts.join(QStringLiteral(", "));
}

QString DisplayText::actionAddress(const QString& address)
{
    const QString trimmed = address.trimmed();
    // The two prefixes differ at their fifth character, so at most one can match and their order
    // does not matter.
    for (const QStringView scheme : {QStringView(u"https://"), QStringView(u"http://")}) {
        // Keeps the index in the loop below within an address shorter than the scheme.
        if (trimmed.size() < scheme.size()) {
            continue;
        }
        bool matches = true;
        for (qsizetype i = 0; i < scheme.size() && matches; ++i) {
            matches = trimmed[i].toLower() == scheme[i];
        }
        if (matches) {
            return trimmed.mid(scheme.size());
        }
    }
    return trimmed;
}

QString DisplayText::version(const QString& shortVersion)
{
    return QStringLiteral("Version ") + shortVersion;
}

QString DisplayText::updateButton(const std::optional<QString>& targetShort, const QString& currentShort)
{
    const QString target = targetShort.value_or(QString()).trimmed();
    // A missing target has become an empty text by now and gets the general wording, just like a
    // blank one.
    if (!target.isEmpty() && target != currentShort) {
        return QStringLiteral("Update auf ") + target + QStringLiteral(" installieren");
    }
    return QStringLiteral("Update installieren");
}

QString DisplayText::actionTarget(const QString& url, const std::optional<QString>& soundName)
{
    const QString address = actionAddress(url);
    if (!address.isEmpty()) {
        return soundName ? address + QStringLiteral(" + Ton") : address;
    }
    return soundName ? QStringLiteral("Ton ") + quoted(*soundName) : QString();
}

QString DisplayText::quoted(const QString& text)
{
    return QStringLiteral("\u201E") + text + QStringLiteral("\u201C");
}
