// The real application started where there is no desktop (a server, a CI
// machine, a terminal over ssh): it says what it needs and ends with a
// plain failure status instead of Qt's abort.

#include "RunningApp.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct HeadlessCase {
    const char* name;
    const char* display; // nullptr: DISPLAY not set
    const char* says;
};

const HeadlessCase headlessCases[] = {
    {"NoDisplay", nullptr, "DISPLAY ist leer"},
    // No X server listens on this display in the test's private namespaces.
    {"DisplayWithoutServer", ":87", "„:87“ antwortet aber nicht"},
};

class HeadlessStartTest : public ::testing::TestWithParam<HeadlessCase> { };

std::string caseName(const ::testing::TestParamInfo<HeadlessCase>& testCase)
{
    return testCase.param.name;
}

} // namespace

TEST_P(HeadlessStartTest, SaysThatADesktopSessionIsNeededAndEndsWithAFailureStatus)
{
    const HeadlessCase& c = GetParam();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // A private home and runtime folder, so no running copy is found and
    // nothing of the person running the tests is touched.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    if (c.display)
        environment.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(c.display));

    QProcess app;
    app.setProcessEnvironment(environment);
    app.start(RunningApp::executable(), {});
    ASSERT_TRUE(app.waitForStarted(10000)) << app.errorString().toStdString();
    ASSERT_TRUE(app.waitForFinished(30000)) << "the application kept running without a display";
    const QString errors = QString::fromLocal8Bit(app.readAllStandardError());

    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(app.exitCode(), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("Nevrel braucht eine Desktop-Sitzung (X11 oder XWayland)")))
        << errors.toStdString();
    EXPECT_TRUE(errors.contains(QString::fromUtf8(c.says))) << errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Starts, HeadlessStartTest, ::testing::ValuesIn(headlessCases), caseName);
