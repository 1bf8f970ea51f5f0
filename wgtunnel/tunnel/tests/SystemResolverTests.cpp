#include "tunnel/SystemResolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace wg {
namespace {

using namespace std::chrono_literals;

TEST(SystemResolverTest, AnswersAtTheDeadlineAndWaitsForTheLookupWhenDestroyed)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> lookupEnded = false;
    {
        SystemResolver resolver([released, &lookupEnded](const std::string&) {
            released.wait();
            // Still busy for a while after the release: a destructor that
            // left the lookup behind would return before this ends.
            std::this_thread::sleep_for(100ms);
            lookupEnded = true;
            return SystemResolver::Answer{{IpAddress::v4({10, 0, 0, 1})}, {}};
        });
        const ResolveResult result = resolver.resolve("kamera.example", 20ms);
        EXPECT_FALSE(result.address);
        EXPECT_EQ(result.error, "Zeitüberschreitung der Namensauflösung");
        release.set_value();
    }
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

} // namespace
} // namespace wg
