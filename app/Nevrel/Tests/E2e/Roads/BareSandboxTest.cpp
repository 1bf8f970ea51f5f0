/*
 * Starts each test's sandbox without a console, after skipping where none can run.
 */
#include "BareSandboxTest.h"

void BareSandboxTest::SetUp()
{
    if (const std::optional<QString> reason = RoadSandbox::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    QString error;
    ASSERT_TRUE(sandbox.start({.console = false}, &error)) << error.toStdString();
}
