#include "sessions/deadline_timer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace varnoth {
namespace {

using namespace std::chrono_literals;
using Clock = DeadlineTimer::Clock;

// Waits up to ten seconds for `flag`; a missed wake-up shows as a callback that never runs.
bool fires(const std::atomic<bool>& flag) {
    for (auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(1ms))
        if (flag) return true;
    return false;
}

// The timer thread sleeps until the earliest deadline it knows of: a deadline added before that
// must wake it, one added after it must still run once the thread looks again, and a cancelled
// entry's wake-up must not swallow the next one's. The later deadline is far enough out that a
// loaded machine pausing this thread after the early one fires does not reach it.
TEST(DeadlineTimer, RunsEachCallbackAtItsDeadlineWhateverTheOrderOfScheduling) {
    std::atomic<bool> late{false}, early{false}, after_cancel{false}, cancelled{false};
    auto later = DeadlineTimer::at(Clock::now() + 2s, [&] { late = true; });
    auto earlier = DeadlineTimer::at(Clock::now() + 20ms, [&] { early = true; });
    EXPECT_TRUE(fires(early));
    EXPECT_FALSE(late);
    EXPECT_TRUE(fires(late));

    {
        auto gone = DeadlineTimer::at(Clock::now() + 30ms, [&] { cancelled = true; });
    }
    auto next = DeadlineTimer::at(Clock::now() + 60ms, [&] { after_cancel = true; });
    EXPECT_TRUE(fires(after_cancel));
    EXPECT_FALSE(cancelled);
}

}  // namespace
}  // namespace varnoth
