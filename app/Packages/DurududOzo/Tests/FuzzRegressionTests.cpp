// Every input kept under tests/fixtures/fuzz (the fuzzers' seeds and any
// input that once broke a parser) must pass the fuzzers' checks.
#include "../Fuzz/ConsoleInputChecks.h"

#include "Fixtures.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Feeds the files of one fixture folder to the check in name order, so that failures come out in a
// stable order.
template <typename Check>
void runAll(const QString& target, Check check)
{
    const QDir dir(Fixtures::path(QStringLiteral("fuzz/") + target));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    // A missing or misnamed folder lists no files; without this line the test would pass having
    // checked nothing.
    ASSERT_FALSE(files.isEmpty()) << dir.path().toStdString();
    for (const QString& file : files) {
        QFile input(dir.filePath(file));
        ASSERT_TRUE(input.open(QIODevice::ReadOnly)) << file.toStdString();
        EXPECT_TRUE(check(input.readAll())) << file.toStdString();
    }
}

} // namespace

TEST(FuzzRegression, EventFrameInputs)
{
    runAll(QStringLiteral("event_frame"), ConsoleInputChecks::eventStream);
}

TEST(FuzzRegression, TalkbackSessionInputs)
{
    runAll(QStringLiteral("talkback_session"), ConsoleInputChecks::talkbackSession);
}

TEST(FuzzRegression, ConsoleReplyInputs)
{
    // A fatal failure inside runAll only leaves runAll, so the remaining targets still run.
    runAll(QStringLiteral("discovery_packet"), ConsoleInputChecks::discoveryPacket);
    runAll(QStringLiteral("camera_list"), ConsoleInputChecks::cameraList);
    runAll(QStringLiteral("meta_info"), ConsoleInputChecks::metaInfo);
    runAll(QStringLiteral("stream_links"), ConsoleInputChecks::streamLinks);
}
