/*
 * Gates each road on the desktop's and the screen reader's programs before its own start runs.
 */
#include "ReadRoadTest.h"

#include "ScreenReader.h"

std::optional<QString> ReadRoadTest::unavailableReason()
{
    if (const std::optional<QString> reason = RoadSandbox::unavailableReason())
        return reason;
    return ScreenReader::unavailableReason();
}

void ReadRoadTest::SetUp()
{
    if (const std::optional<QString> reason = unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    startRoad();
}

void ReadRoadTest::press(const QString& name, const QString& role)
{
    QString error;
    // A failure here returns only from this helper; callers stop only by wrapping it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(road.press(name, &error, role)) << error.toStdString();
}
