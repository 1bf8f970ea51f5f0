/*
 * Checks which changelog entries are shown after an update. The choice rests on compare, which
 * orders version texts, and on changelog, which lists the releases from newest to oldest;
 * pendingUpdateInfo combines both with the last launched version from the user defaults. Each case
 * fills its own MemoryUserDefaults, so no stored key carries over to the next.
 */
#include "Platform/MemoryUserDefaults.h"
#include "Services/Update/WhatsNewService.h"

#include <gtest/gtest.h>

using namespace WhatsNewService;

namespace {

// Gives an empty list for a missing info, so "nothing to show" can be compared like any other
// result.
QStringList versionsOf(const std::optional<WhatsNewInfo>& info)
{
    QStringList versions;
    if (info) {
        for (const ChangelogEntry& entry : info->entries) {
            versions.append(entry.version);
        }
    }
    return versions;
}

} // namespace

TEST(WhatsNewService, ComparesVersionsNumerically)
{
    struct Case {
        const char* left;
        const char* right;
        std::strong_ordering expected;
    };
    // Versions are compared part by part as numbers, so 3.10 is above 3.9. Missing parts count as
    // 0 and empty ones are skipped. Other characters are dropped within a part: "1b2" becomes 12,
    // which makes 3.1.1b2 equal to 3.1.12. A number too large to hold counts as 0.
    const Case cases[] = {
        {"2.4", "2.4.0", std::strong_ordering::equal},
        {"3.10.0", "3.9.9", std::strong_ordering::greater},
        {"3.1.1b2", "3.1.12", std::strong_ordering::equal},
        {"3.0.0", "3.1.1", std::strong_ordering::less},
        {"", "0", std::strong_ordering::equal},
        {"1..2", "1.2", std::strong_ordering::equal},
        {"v3", "3", std::strong_ordering::equal},
        {"99999999999999999999999", "0", std::strong_ordering::equal},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(compare(QString::fromLatin1(c.left), QString::fromLatin1(c.right)) == c.expected)
            << c.left << " vs " << c.right;
    }
}

TEST(WhatsNewService, TheChangelogHoldsItsReleasesNewestFirst)
{
    const auto& entries = changelog();
    // Stops the test on a wrong size, because the loop below reads one of the 18 counts for each
    // entry. A new release needs changes here, in the first version and in the counts.
    ASSERT_EQ(entries.size(), 18);
    EXPECT_EQ(entries.first().version, QStringLiteral("3.1.1"));
    EXPECT_EQ(entries.last().version, QStringLiteral("1.1.0"));
    const QList<int> counts = {1, 1, 2, 5, 2, 2, 1, 2, 1, 2, 1, 3, 2, 1, 4, 11, 1, 2};
    for (qsizetype i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].items.size(), counts[i]) << entries[i].version.toStdString();
        if (i > 0) {
            // Strictly greater, so a version listed twice fails just like one in the wrong place.
            EXPECT_TRUE(compare(entries[i - 1].version, entries[i].version) == std::strong_ordering::greater);
        }
    }
}

TEST(WhatsNewService, ShowsTheReleasesBetweenTheLastAndTheRunningVersion)
{
    struct Case {
        const char* name;
        // Empty means the key was never written, which is not the same as an empty stored value.
        std::optional<QByteArray> last;
        bool hasSettings;
        const char* running;
        QStringList expected;
    };
    // The range leaves out the last version and includes the running one: 3.0.1 to 3.1.1 gives
    // 3.1.1 and 3.1.0. Without the key, existing settings decide: they mark an older installation
    // that counts as 1.0.0, while no settings at all mean a fresh one with nothing to show.
    const QList<Case> cases = {
        {"fresh installation", std::nullopt, false, "3.1.1", {}},
        {"settings without the key", std::nullopt, true, "1.1.1", {QStringLiteral("1.1.1"), QStringLiteral("1.1.0")}},
        {"3.0.1 to 3.1.1", QByteArray("3.0.1"), true, "3.1.1", {QStringLiteral("3.1.1"), QStringLiteral("3.1.0")}},
        {"newer than the changelog", QByteArray("3.1.0"), true, "3.2.0", {QStringLiteral("3.1.1")}},
        {"nothing between", QByteArray("3.1.1"), true, "3.2.0", {}},
        {"unchanged", QByteArray("3.1.1"), true, "3.1.1", {}},
        {"downgrade", QByteArray("3.1.1"), true, "3.0.0", {}},
    };
    for (const Case& c : cases) {
        MemoryUserDefaults defaults;
        if (c.last) {
            defaults.setData(lastLaunchedVersionKey, *c.last);
        }
        if (c.hasSettings) {
            defaults.setData(settingsKey, "{}");
        }
        const auto info = pendingUpdateInfo(QString::fromLatin1(c.running), defaults);
        EXPECT_EQ(versionsOf(info), c.expected) << c.name;
        if (info) {
            EXPECT_EQ(info->toVersion, QString::fromLatin1(c.running)) << c.name;
            EXPECT_EQ(info->fromVersion, c.last ? QString::fromUtf8(*c.last) : QStringLiteral("1.0.0")) << c.name;
        }
        // Reading never writes the key.
        EXPECT_EQ(defaults.data(lastLaunchedVersionKey), c.last) << c.name;
    }
    // Upgrading from 1.0.0 shows every entry up to the running one.
    MemoryUserDefaults defaults;
    defaults.setData(settingsKey, "{}");
    EXPECT_EQ(versionsOf(pendingUpdateInfo(QStringLiteral("3.1.1"), defaults)).size(), 18);
}
