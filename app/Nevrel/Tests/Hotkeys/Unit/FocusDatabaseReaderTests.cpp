/*
 * Checks how the focus state is worked out from two JSON files: one with assertions, whose records
 * mean focus is on now, and one with modes, whose time triggers may put the given moment inside a
 * schedule. The tests go from whole folders through an injected file reader down to the two
 * parsing functions on handmade JSON. The moment is passed in as a local time, so the results do
 * not depend on the clock. Unreadable or malformed data counts as no focus, except that a
 * permission error on the assertions file is reported.
 */
#include "Services/Focus/FocusDatabaseReader.h"

#include "Fixtures.h"

#include <QTemporaryDir>

#include <cerrno>

#include <gtest/gtest.h>

namespace {

// Monday 14 December 2026, local time.
QDateTime at(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute));
}
constexpr int monday = 14;
constexpr int friday = 18;
constexpr int saturday = 19;
constexpr int sunday = 20;

TEST(FocusDatabaseReader, ReadsTheFixtureFolders)
{
    struct Case {
        const char* folder;
        QDateTime now;
        FocusState expected;
    };
    // One minute separates the two "scheduled-object" cases: 6:59 is still inside the window, 7:00
    // is not. A missing folder gives inactive, not a permission error.
    const Case cases[] = {
        {"on-by-hand", at(monday, 12, 0), FocusState::active},
        {"scheduled-array", at(monday, 23, 30), FocusState::active},
        {"scheduled-array", at(monday, 12, 0), FocusState::inactive},
        {"scheduled-object", at(monday, 6, 59), FocusState::active},
        {"scheduled-object", at(monday, 7, 0), FocusState::inactive},
        {"does-not-exist", at(monday, 23, 30), FocusState::inactive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(FocusDatabaseReader::state(Fixtures::path(QStringLiteral("focus/") + QLatin1String(c.folder)), c.now),
                  c.expected);
    }
}

TEST(FocusDatabaseReader, OnlyAnUnreadableAssertionsFileForLackOfPermissionIsReportedAsSuch)
{
    struct Case {
        int assertionsError;
        int modesError;
        FocusState expected;
    };
    const Case cases[] = {
        {EACCES, 0, FocusState::permissionDenied},
        {EPERM, 0, FocusState::permissionDenied},
        {ENOENT, 0, FocusState::inactive},
        {EIO, 0, FocusState::inactive},
        // The second file decides nothing but "inactive" when it cannot be read.
        {0, EACCES, FocusState::inactive},
        {0, 0, FocusState::active},
    };
    // Readable but without a record, so the assertions file alone does not switch focus on and the
    // modes file decides.
    const QByteArray noAssertion = R"({"data":[{"storeAssertionRecords":[]}]})";
    // Runs from 0:00 to 23:59, so the noon used below lies inside it. With both files readable the
    // state is therefore active.
    const QByteArray allDay = R"({"data":[{"modeConfigurations":[{"triggers":{"triggers":[{"enabledSetting":2,
        "timePeriodStartTimeHour":0,"timePeriodStartTimeMinute":0,"timePeriodEndTimeHour":23,"timePeriodEndTimeMinute":59}]}}]}]})";
    for (const Case& c : cases) {
        QStringList reads;
        // Stands in for the disk: it notes each path and returns either the content or an error
        // with empty bytes, as a failed read would.
        const auto reader = [&](const QString& path) {
            reads.append(path);
            if (path.endsWith(FocusDatabaseReader::assertionsFile)) {
                return FocusDatabaseReader::ReadResult{c.assertionsError ? QByteArray() : noAssertion,
                                                       c.assertionsError};
            }
            return FocusDatabaseReader::ReadResult{c.modesError ? QByteArray() : allDay, c.modesError};
        };
        EXPECT_EQ(FocusDatabaseReader::state(QStringLiteral("/db"), at(monday, 12, 0), reader), c.expected)
            << c.assertionsError << " " << c.modesError;
        // The assertions file has to be asked for first, since its permission error takes
        // precedence over whatever the modes file says.
        EXPECT_EQ(reads.first(), QStringLiteral("/db/Assertions.json"));
    }
}

TEST(FocusDatabaseReader, ReadsAWholeFileAndReportsTheErrorOfAMissingOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray content(100000, 'x');
    file.write(content);
    // Closing flushes the buffered bytes; without it the read below could find a shorter file.
    file.close();
    EXPECT_EQ(FocusDatabaseReader::readFile(path).bytes, content);
    EXPECT_EQ(FocusDatabaseReader::readFile(dir.filePath(QStringLiteral("none"))).error, ENOENT);
}

// Wraps one trigger in the nesting the parser expects. The text is inserted as it stands, so a
// caller can pass a broken trigger too.
QByteArray modesWith(const QString& trigger)
{
    return QStringLiteral(R"({"data":[{"modeConfigurations":[{"triggers":{"triggers":[%1]}}]}]})")
        .arg(trigger)
        .toUtf8();
}

// Builds the JSON of one trigger. A negative weekdays leaves that key out, which is a schedule
// without a weekday limit; 0 would still write it, as a mask without any day.
QString trigger(int enabled, int startHour, int startMinute, int endHour, int endMinute, int weekdays = -1)
{
    // The closing brace is left off here so that the weekday key can still be appended.
    QString text = QStringLiteral(R"({"enabledSetting":%1,"timePeriodStartTimeHour":%2,"timePeriodStartTimeMinute":%3,)"
                                  R"("timePeriodEndTimeHour":%4,"timePeriodEndTimeMinute":%5)")
                       .arg(enabled)
                       .arg(startHour)
                       .arg(startMinute)
                       .arg(endHour)
                       .arg(endMinute);
    if (weekdays >= 0) {
        text += QStringLiteral(R"(,"timePeriodWeekdays":%1)").arg(weekdays);
    }
    return text + QLatin1Char('}');
}

TEST(FocusDatabaseReader, TimeWindowsCountFromTheirStartUpToButNotIncludingTheirEnd)
{
    // Bits 1 to 5 are set, which makes 62; the clear bits 0 and 6 are the weekend days. The mask
    // 127 used below has all seven set.
    constexpr int weekdaysOnly = 0b0111110; // Monday to Friday
    struct Case {
        QString trigger;
        QDateTime now;
        bool active;
    };
    // A start later than the end wraps over midnight: for 22:00 to 7:00, 23:30 and 6:59 are
    // inside, 7:00 and 21:59 outside. Equal start and end give an empty window. Of the
    // enabledSetting values tried, 2 counts as on, 0 and 1 do not. After midnight the weekday
    // checked is the previous one, so Saturday 6:00 is active through Friday's bit, while Monday
    // 6:00 is inactive because Sunday's bit is clear.
    const Case cases[] = {
        {trigger(2, 22, 0, 7, 0), at(monday, 23, 30), true},
        {trigger(2, 22, 0, 7, 0), at(monday, 6, 59), true},
        {trigger(2, 22, 0, 7, 0), at(monday, 7, 0), false},
        {trigger(2, 22, 0, 7, 0), at(monday, 21, 59), false},
        {trigger(2, 9, 0, 17, 0), at(monday, 9, 0), true},
        {trigger(2, 9, 0, 17, 0), at(monday, 17, 0), false},
        {trigger(2, 10, 0, 10, 0), at(monday, 10, 0), false},
        {trigger(1, 9, 0, 17, 0), at(monday, 12, 0), false},
        {trigger(0, 9, 0, 17, 0), at(monday, 12, 0), false},
        // A schedule naming weekdays holds only on them (not at the weekend) …
        {trigger(2, 9, 0, 17, 0, weekdaysOnly), at(monday, 12, 0), true},
        {trigger(2, 9, 0, 17, 0, weekdaysOnly), at(saturday, 12, 0), false},
        {trigger(2, 9, 0, 17, 0, weekdaysOnly), at(sunday, 12, 0), false},
        // … and a night window belongs to the day it starts on.
        {trigger(2, 22, 0, 7, 0, weekdaysOnly), at(friday, 23, 0), true},
        {trigger(2, 22, 0, 7, 0, weekdaysOnly), at(saturday, 6, 0), true},
        {trigger(2, 22, 0, 7, 0, weekdaysOnly), at(sunday, 23, 0), false},
        {trigger(2, 22, 0, 7, 0, weekdaysOnly), at(monday, 6, 0), false},
        {trigger(2, 22, 0, 7, 0, 127), at(sunday, 23, 0), true},
        // A time key missing or not a whole number: no time trigger.
        {QStringLiteral(
             R"({"enabledSetting":2,"timePeriodStartTimeHour":9,"timePeriodEndTimeHour":17,"timePeriodEndTimeMinute":0})"),
         at(monday, 12, 0), false},
        {QStringLiteral(
             R"({"enabledSetting":2,"timePeriodStartTimeHour":"9","timePeriodStartTimeMinute":0,"timePeriodEndTimeHour":17,"timePeriodEndTimeMinute":0})"),
         at(monday, 12, 0), false},
        {QStringLiteral(
             R"({"enabledSetting":"2","timePeriodStartTimeHour":9,"timePeriodStartTimeMinute":0,"timePeriodEndTimeHour":17,"timePeriodEndTimeMinute":0})"),
         at(monday, 12, 0), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FocusDatabaseReader::hasActiveScheduledMode(modesWith(c.trigger), c.now), c.active)
            << c.trigger.toStdString() << " at " << c.now.toString(Qt::ISODate).toStdString();
    }
}

TEST(FocusDatabaseReader, FilesOfAnotherShapeCountAsNoFocus)
{
    // Each string fails at a different depth, from no JSON at all to a record that is not an
    // object. The one with an empty storeAssertionRecords is well formed and simply holds no
    // record.
    const QByteArray malformed[] = {
        "",
        "not json",
        "[]",
        R"({"data":{}})",
        R"({"data":[1]})",
        R"({"data":[{"storeAssertionRecords":{}}]})",
        R"({"data":[{"storeAssertionRecords":[1]}]})",
        R"({"data":[{"storeAssertionRecords":[]}]})",
        R"({"other":[]})",
    };
    for (const QByteArray& json : malformed) {
        EXPECT_FALSE(FocusDatabaseReader::hasActiveAssertion(json)) << json.constData();
    }
    // A data element without the key is passed over and the search goes on to the next; there a
    // single record is enough, even an empty object.
    EXPECT_TRUE(FocusDatabaseReader::hasActiveAssertion(R"({"data":[{},{"storeAssertionRecords":[{}]}]})"));

    const QString allDay = trigger(2, 0, 0, 23, 59);
    // The last two hold a trigger that would match at noon, so only the nesting can make them
    // fail: first the outer "triggers" is an array instead of an object, then the inner one is an
    // object instead of an array.
    const QByteArray malformedModes[] = {
        "{",
        R"({"data":[{"modeConfigurations":"x"}]})",
        QStringLiteral(R"({"data":[{"modeConfigurations":[{"triggers":[%1]}]}]})").arg(allDay).toUtf8(),
        QStringLiteral(R"({"data":[{"modeConfigurations":[{"triggers":{"triggers":%1}}]}]})").arg(allDay).toUtf8(),
    };
    for (const QByteArray& json : malformedModes) {
        EXPECT_FALSE(FocusDatabaseReader::hasActiveScheduledMode(json, at(monday, 12, 0))) << json.constData();
    }
    // The counterpart to the cases above: the same trigger at the same time is active once the
    // nesting is right.
    EXPECT_TRUE(FocusDatabaseReader::hasActiveScheduledMode(modesWith(allDay), at(monday, 12, 0)));
}

} // namespace
