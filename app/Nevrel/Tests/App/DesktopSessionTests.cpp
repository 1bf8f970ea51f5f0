/*
 * Table-driven checks of the rule that decides whether windows can show at all. Each row hands a
 * platform choice, a display name and a reachability flag to `DesktopSession::problem`, so the
 * outcome rests on these values and not on the machine's own session. A separate test covers the
 * German text made from an error.
 */
#include "Platform/DesktopSession.h"

#include <gtest/gtest.h>

namespace {

struct SessionCase {
    const char* name;
    const char* platform;
    const char* display;
    bool reachable;
    std::optional<DesktopSessionError> expected;
};

// An empty platform needs a display just as xcb does, and a display of only spaces counts as none.
// Options after a colon and later list entries don't change the verdict: "xcb;offscreen" without a
// display still gives `noDisplay`, although "offscreen" alone passes.
const SessionCase sessionCases[] = {
    {"X11WithADisplay", "", ":0", true, std::nullopt},
    {"NoDisplayAtAll", "", "", false, DesktopSessionError::noDisplay},
    {"BlankDisplay", "", "  ", false, DesktopSessionError::noDisplay},
    {"ChosenXcbWithoutDisplay", "xcb", "", false, DesktopSessionError::noDisplay},
    {"XcbWithOptionsWithoutDisplay", "xcb:nograb", "", false, DesktopSessionError::noDisplay},
    {"DisplayThatDoesNotAnswer", "", ":42", false, DesktopSessionError::displayUnreachable},
    {"OffscreenNeedsNoDisplay", "offscreen", "", false, std::nullopt},
    {"AnotherChosenPlatformIsLeftToQt", "vnc", "", false, std::nullopt},
    {"FirstOfAListDecides", "xcb;offscreen", "", false, DesktopSessionError::noDisplay},
};

class DesktopSessionProblemTest : public ::testing::TestWithParam<SessionCase> { };

// GoogleTest needs these names unique and free of spaces or punctuation.
std::string caseName(const ::testing::TestParamInfo<SessionCase>& testCase)
{
    return testCase.param.name;
}

} // namespace

TEST_P(DesktopSessionProblemTest, NamesWhatKeepsTheWindowsFromShowing)
{
    const SessionCase& c = GetParam();
    EXPECT_EQ(DesktopSession::problem(QString::fromUtf8(c.platform), QString::fromUtf8(c.display), c.reachable),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(Sessions, DesktopSessionProblemTest, ::testing::ValuesIn(sessionCases), caseName);

TEST(DesktopSessionTest, TheDescriptionSaysPlainlyThatADesktopSessionIsNeeded)
{
    for (const auto error : {DesktopSessionError::noDisplay, DesktopSessionError::displayUnreachable}) {
        const QString text = DesktopSession::description(error, QStringLiteral(":42"));
        EXPECT_TRUE(text.contains(QStringLiteral("Desktop-Sitzung (X11 oder XWayland)"))) << text.toStdString();
    }
    EXPECT_TRUE(DesktopSession::description(DesktopSessionError::displayUnreachable, QStringLiteral(":42"))
                    .contains(QStringLiteral("„:42“")));
}
