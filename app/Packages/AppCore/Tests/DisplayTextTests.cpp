/*
 * Checks the German texts shown for times, days, camera states, button targets and updates. The
 * current moment and the time zone are passed in, so the results don't depend on when or where the
 * tests run. Expected day words follow calendar days in the given zone, not elapsed hours, which
 * is why many cases sit close to midnight or a clock change. The zones come from the system's time
 * zone data, whose presence has a test of its own.
 */
#include "AppCore/DisplayText.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

const QTimeZone berlin("Europe/Berlin");

// A wall-clock moment in the given zone.
Date local(int year, int month, int day, int hour, int minute, int second = 0, const QTimeZone& zone = berlin)
{
    // The time is read as wall-clock time in the zone, so the same arguments give different
    // moments in summer and winter.
    return Date::fromQDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second), zone));
}

// Decodes UTF-8 for expected texts with umlauts, dots or German quotes. Followed by a parenthesis,
// the name is an ordinary call and not the string literal prefix.
QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(DisplayText, TimeZonesAreAvailable)
{
    // Without zone data the other tests would fail with confusing times; this one names the cause.
    ASSERT_TRUE(berlin.isValid()) << "tzdata missing";
    ASSERT_TRUE(QTimeZone("Pacific/Kiritimati").isValid());
    ASSERT_TRUE(QTimeZone("Pacific/Honolulu").isValid());
}

TEST(DisplayText, TimesFollowTheZoneAndCutFractions)
{
    // Rounded to milliseconds, 7.9996 seconds would become 8; the expected 09:05:07 shows that the
    // fraction is cut.
    const Date moment = local(2024, 7, 1, 9, 5, 7).addingSeconds(0.9996);
    EXPECT_EQ(DisplayText::time(moment, berlin), "09:05");
    EXPECT_EQ(DisplayText::timeWithSeconds(moment, berlin), "09:05:07");
    // Berlin is two hours ahead of UTC in July, so 09:05 there is 07:05.
    EXPECT_EQ(DisplayText::time(moment, QTimeZone::utc()), "07:05");
    // Rounding up here would spill over into the next day and show 00:00:00.
    EXPECT_EQ(DisplayText::timeWithSeconds(local(2024, 7, 1, 23, 59, 59).addingSeconds(0.9999), berlin), "23:59:59");
    // 24-hour clock, also across the spring-forward gap.
    EXPECT_EQ(DisplayText::time(local(2024, 3, 31, 1, 59).addingSeconds(60), berlin), "03:00");
    EXPECT_EQ(DisplayText::time(local(2024, 1, 1, 0, 0), berlin), "00:00");
}

TEST(DisplayText, PopupChip)
{
    const Date moment = local(2024, 5, 2, 14, 3, 27);
    // Kind and camera name are trimmed before joining, and the flag adds the seconds.
    EXPECT_EQ(DisplayText::popupChip(QString(" Person "), "  Haustür\n", moment, true, berlin),
              u8("Person · Haustür · 14:03:27"));
    // A blank camera name is replaced by "Kamera", while a missing or blank kind is left out along
    // with its separator.
    EXPECT_EQ(DisplayText::popupChip(std::nullopt, "   ", moment, false, berlin), u8("Kamera · 14:03"));
    EXPECT_EQ(DisplayText::popupChip(QString(" \n "), "Hof", moment, false, berlin), u8("Hof · 14:03"));
}

TEST(DisplayText, DayWordsAroundMidnight)
{
    // now: shortly after midnight on 10 March 2024 in Berlin.
    const Date now = local(2024, 3, 10, 0, 5);
    const struct {
        Date date;
        // The clock time for today, "gestern" for the day before, and otherwise the date, tomorrow
        // included.
        const char* shortTime;
        const char* dayAndTime;
        // The only one of the three with a word for tomorrow; in turn it shows yesterday as a
        // date.
        const char* until;
    } cases[] = {
        {local(2024, 3, 10, 0, 0), "00:00", "heute, 00:00", "bis 00:00"},
        {local(2024, 3, 10, 23, 59), "23:59", "heute, 23:59", "bis 23:59"},
        {local(2024, 3, 9, 23, 59), "gestern", "gestern, 23:59", "bis 09.03., 23:59"},
        {local(2024, 3, 9, 0, 0), "gestern", "gestern, 00:00", "bis 09.03., 00:00"},
        {local(2024, 3, 8, 23, 59), "08.03.", "08.03., 23:59", "bis 08.03., 23:59"},
        {local(2024, 3, 11, 0, 0), "11.03.", "11.03., 00:00", "bis morgen, 00:00"},
        {local(2024, 3, 11, 23, 59), "11.03.", "11.03., 23:59", "bis morgen, 23:59"},
        {local(2024, 3, 12, 0, 0), "12.03.", "12.03., 00:00", "bis 12.03., 00:00"},
        {local(2023, 3, 10, 12, 0), "10.03.", "10.03., 12:00", "bis 10.03., 12:00"},
    };
    // 23:59 on the 9th is six minutes before now yet counts as yesterday, while 23:59 on the 10th
    // is almost a day ahead and still today. The 2023 row has the same day and month as now, so
    // the year must be compared too.
    for (const auto& c : cases) {
        const std::string at = c.date.toIsoString().toStdString();
        EXPECT_EQ(DisplayText::shortTime(c.date, now, berlin), u8(c.shortTime)) << at;
        EXPECT_EQ(DisplayText::dayAndTime(c.date, now, berlin), u8(c.dayAndTime)) << at;
        EXPECT_EQ(DisplayText::until(c.date, now, berlin), u8(c.until)) << at;
    }
}

TEST(DisplayText, DayWordsAcrossYearAndDaylightSavingChanges)
{
    const Date newYear = local(2025, 1, 1, 0, 30);
    // Yesterday lies in another month and year, so subtracting day numbers would not find it.
    EXPECT_EQ(DisplayText::dayAndTime(local(2024, 12, 31, 22, 0), newYear, berlin), "gestern, 22:00");
    EXPECT_EQ(DisplayText::until(local(2025, 1, 2, 8, 0), newYear, berlin), "bis morgen, 08:00");

    // The autumn day has 25 hours: 00:30 and 23:30 of it are still the same day.
    const Date autumn = local(2024, 10, 27, 0, 30);
    // With the repeated hour, 24 hours pass between these two times, yet the date is the same.
    EXPECT_EQ(DisplayText::until(local(2024, 10, 27, 23, 30), autumn, berlin), "bis 23:30");
    EXPECT_EQ(DisplayText::until(local(2024, 10, 28, 0, 10), autumn, berlin), "bis morgen, 00:10");
    // The spring day has 23 hours: 24 h after 00:30 is already the day after tomorrow.
    const Date spring = local(2024, 3, 31, 0, 30);
    // The skipped hour moves the result to 01:30 on 1 April, which is the next calendar day.
    EXPECT_EQ(DisplayText::until(spring.addingSeconds(24 * 3600), spring, berlin), "bis morgen, 01:30");
    EXPECT_EQ(DisplayText::shortTime(local(2024, 3, 30, 0, 10), spring, berlin), "gestern");
}

TEST(DisplayText, DayFollowsThePassedZone)
{
    // 2024-06-15 09:30 UTC: 23:30 on the 14th in Honolulu, 23:30 on the 15th in Kiritimati.
    const Date event = Date::fromQDateTime(QDateTime(QDate(2024, 6, 15), QTime(9, 30), QTimeZone::utc()));
    const Date now = event.addingSeconds(3600); // 10:30 UTC: the 15th in Honolulu, the 16th in Kiritimati
    // The moments are an hour apart, but in Honolulu and Kiritimati midnight falls between them,
    // at 23:30 and 00:30. In Berlin and UTC both lie on the 15th.
    EXPECT_EQ(DisplayText::dayAndTime(event, now, QTimeZone("Pacific/Honolulu")), "gestern, 23:30");
    EXPECT_EQ(DisplayText::dayAndTime(event, now, QTimeZone("Pacific/Kiritimati")), "gestern, 23:30");
    EXPECT_EQ(DisplayText::dayAndTime(event, now, berlin), "heute, 11:30");
    EXPECT_EQ(DisplayText::dayAndTime(event, now, QTimeZone::utc()), "heute, 09:30");
    // The same pair of moments, an hour earlier in the day: today in one zone, yesterday in the other.
    const Date lateBerlin = local(2024, 6, 14, 23, 30);
    const Date afterMidnight = local(2024, 6, 15, 0, 30);
    EXPECT_EQ(DisplayText::dayAndTime(lateBerlin, afterMidnight, berlin), "gestern, 23:30");
    // In UTC the pair is 21:30 and 22:30 on the 14th, so no midnight separates them.
    EXPECT_EQ(DisplayText::dayAndTime(lateBerlin, afterMidnight, QTimeZone::utc()), "heute, 21:30");
}

TEST(DisplayText, CameraState)
{
    const Date now = local(2024, 5, 2, 12, 0);
    // With no kinds, no webhook and no mute, the camera counts as off.
    EXPECT_EQ(DisplayText::cameraState({}, false, std::nullopt, now, berlin), "Aus");
    EXPECT_EQ(DisplayText::cameraState({}, true, std::nullopt, now, berlin), "Webhook");
    EXPECT_EQ(DisplayText::cameraState({"Person", "Fahrzeug"}, true, std::nullopt, now, berlin),
              "Person, Fahrzeug, Webhook");
    // An active mute replaces the whole list of kinds and webhook, and the next case shows that it
    // also replaces "Aus".
    EXPECT_EQ(DisplayText::cameraState({"Person"}, true, local(2024, 5, 2, 14, 30), now, berlin), "stumm bis 14:30");
    EXPECT_EQ(DisplayText::cameraState({}, false, local(2024, 5, 3, 1, 0), now, berlin), "stumm bis morgen, 01:00");
}

TEST(DisplayText, AddressesAndButtons)
{
    // Only a leading http or https scheme is removed, in any case, and the rest keeps its
    // spelling. Other schemes stay, as does httpsx, which merely begins the same way.
    const std::pair<const char*, const char*> addresses[] = {
        {"  HTTPS://Example.com/Hook \n", "Example.com/Hook"},
        {"http://a/b", "a/b"},
        {"HtTp://x", "x"},
        {"https://", ""},
        {"ftp://host/file", "ftp://host/file"},
        {" host/path ", "host/path"},
        {"httpsx://y", "httpsx://y"},
        {"", ""},
    };
    for (const auto& [in, out] : addresses) {
        EXPECT_EQ(DisplayText::actionAddress(in), out) << in;
    }
    // A long s folds to "s" but is no "s".
    EXPECT_EQ(DisplayText::actionAddress(u8("http\u017F://x")), u8("http\u017F://x"));

    EXPECT_EQ(DisplayText::actionTarget("https://h/x", std::nullopt), "h/x");
    // Beside an address the sound is only hinted at; its name appears when it is the sole target.
    EXPECT_EQ(DisplayText::actionTarget("https://h/x", QString("Gong")), "h/x + Ton");
    EXPECT_EQ(DisplayText::actionTarget("  ", QString("Gong")), u8("Ton „Gong“"));
    // A bare scheme leaves an empty address, so it is treated like a blank one.
    EXPECT_EQ(DisplayText::actionTarget("https://", QString("Gong")), u8("Ton „Gong“"));
    EXPECT_EQ(DisplayText::actionTarget("", std::nullopt), "");

    EXPECT_EQ(DisplayText::version("2.4.1"), "Version 2.4.1");
    EXPECT_EQ(DisplayText::updateButton(QString(" 2.5.0\n"), "2.4.1"), "Update auf 2.5.0 installieren");
    EXPECT_EQ(DisplayText::updateButton(std::nullopt, "2.4.1"), "Update installieren");
    EXPECT_EQ(DisplayText::updateButton(QString("   "), "2.4.1"), "Update installieren");
    // An offered version equal to the current one after trimming isn't worth naming, so the
    // general text is used, as for a missing or blank version.
    EXPECT_EQ(DisplayText::updateButton(QString(" 2.4.1 "), "2.4.1"), "Update installieren");
    // The current version is compared untrimmed.
    EXPECT_EQ(DisplayText::updateButton(QString("2.4.1"), "2.4.1 "), "Update auf 2.4.1 installieren");
}
