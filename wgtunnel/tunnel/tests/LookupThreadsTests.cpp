#include "tunnel/LookupThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace wg {
namespace {

using namespace std::chrono_literals;

TEST(LookupThreadsTest, GoesOnlyAfterTheLookupsStillRunning)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> ended = 0;
    {
        LookupThreads threads;
        threads.run([&ended] { ++ended; });
        for (int i = 0; i < 3; ++i) {
            threads.run([released, &ended] {
                released.wait();
                // Still busy for a while after the release: an owner that
                // left it behind would be gone before this ends.
                std::this_thread::sleep_for(100ms);
                ++ended;
            });
        }
        release.set_value();
    }
    EXPECT_EQ(ended, 4);
}

} // namespace
} // namespace wg
