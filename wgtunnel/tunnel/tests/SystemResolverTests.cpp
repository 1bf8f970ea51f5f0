#include "tunnel/SystemResolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <string>
#include <thread>

#include <netdb.h>

namespace wg {
namespace {

using namespace std::chrono_literals;

TEST(SystemResolverTest, AnswersAtTheDeadlineAndLeavesTheLookupToItsOwner)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> lookupEnded = false;
    LookupThreads threads;
    {
        SystemResolver resolver(
            [released, &lookupEnded](const std::string&) {
                released.wait();
                lookupEnded = true;
                return SystemResolver::Answer{{IpAddress::v4({10, 0, 0, 1})}, {}};
            },
            SystemResolver::deadline, threads);
        const ResolveResult result = resolver.resolve("kamera.example", 20ms);
        EXPECT_FALSE(result.address);
        EXPECT_EQ(result.error, "Zeitüberschreitung der Namensauflösung");
    }
    // The resolver went without waiting; the lookup runs on, owned.
    EXPECT_FALSE(lookupEnded);
    EXPECT_EQ(threads.count(), 1U);
    release.set_value();
    // Its owner joins it once it ends, without being asked.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (threads.count() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(threads.count(), 0U);
    EXPECT_TRUE(lookupEnded);
}

TEST(SystemResolverTest, PassesTheLookupsAnswerOn)
{
    const auto v4 = IpAddress::v4({192, 0, 2, 7});
    const auto v6 = *IpAddress::parse("2001:db8::7");
    const struct {
        SystemResolver::Answer answer;
        std::optional<IpAddress> address;
        std::string error;
    } cases[] = {
        {{{v6, v4}, {}}, v4, ""},
        {{{v6}, {}}, v6, ""},
        {{{}, {}}, std::nullopt, "keine Adresse"},
        {{{}, "Name or service not known"}, std::nullopt, "Name or service not known"},
    };
    for (const auto& c : cases) {
        SystemResolver resolver([&c](const std::string&) { return c.answer; });
        // Two lookups in a row: the first one's finished thread is joined
        // when the second starts.
        for (int round = 0; round < 2; ++round) {
            const ResolveResult result = resolver.resolve("kamera.example");
            EXPECT_EQ(result.address, c.address) << c.error;
            EXPECT_EQ(result.error, c.error);
        }
    }
}

// The resolver's answer ends a German sentence ("Endpoint … nicht
// auflösbar: …") that the tunnel's page and the status panel show, so it
// is German whatever language the system's resolver speaks.
TEST(SystemResolverTest, SaysWhyANameWasNotResolvedInGerman)
{
    const struct {
        int code;
        int systemError;
        std::string text;
    } cases[] = {
        {EAI_NONAME, 0, "Name nicht gefunden"},
        {EAI_NODATA, 0, "keine Adresse"},
        {EAI_ADDRFAMILY, 0, "keine Adresse"},
        {EAI_AGAIN, 0, "vorübergehender Fehler der Namensauflösung"},
        {EAI_FAIL, 0, "dauerhafter Fehler der Namensauflösung"},
        {EAI_MEMORY, 0, "zu wenig Speicher für die Namensauflösung"},
        {EAI_IDN_ENCODE, 0, "ungültiger Name"},
        {EAI_SYSTEM, ENOENT, "Systemfehler ENOENT"},
        {EAI_SYSTEM, EMFILE, "Systemfehler EMFILE"},
        {EAI_SERVICE, 0, "Fehler " + std::to_string(EAI_SERVICE) + " der Namensauflösung"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemResolver::errorText(c.code, c.systemError), c.text) << gai_strerror(c.code);
}

} // namespace
} // namespace wg
