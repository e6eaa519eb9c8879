#include "common/spare_threads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Kept for the whole process, as its detached threads need.
varnoth::SpareThreads& make_threads(size_t max_idle, std::chrono::milliseconds idle_for) {
    return *new varnoth::SpareThreads(max_idle, idle_for);
}

template <class Condition>
bool eventually(Condition condition) {
    for (int i = 0; i < 500 && !condition(); ++i) std::this_thread::sleep_for(10ms);
    return condition();
}

}  // namespace

TEST(SpareThreads, ATaskNeverWaitsBehindARunningOne) {
    auto& threads = make_threads(4, 10s);
    std::promise<void> second_ran;
    std::promise<bool> first_saw_second;
    // The first task waits for the second: queued behind it, the second would never start.
    threads.run([&] { first_saw_second.set_value(second_ran.get_future().wait_for(5s) == std::future_status::ready); });
    threads.run([&] { second_ran.set_value(); });
    EXPECT_TRUE(first_saw_second.get_future().get());
}

TEST(SpareThreads, AnIdleThreadTakesTheNextTaskAndAThrowingTaskDoesNotEndIt) {
    auto& threads = make_threads(4, 10s);
    std::promise<std::thread::id> first;
    threads.run([&] {
        first.set_value(std::this_thread::get_id());
        throw std::runtime_error("boom");
    });
    const std::thread::id first_id = first.get_future().get();
    ASSERT_TRUE(eventually([&] { return threads.idle() == 1; }));
    std::promise<std::thread::id> second;
    threads.run([&] { second.set_value(std::this_thread::get_id()); });
    EXPECT_EQ(second.get_future().get(), first_id);
}

TEST(SpareThreads, IdleThreadsAreCappedAndEndAfterTheirIdleTime) {
    // Both kept threads must be seen idle at once: their idle time has to outlast how late a
    // loaded machine runs the second of them, or the first ends before the second waits.
    auto& threads = make_threads(2, 1s);
    std::promise<void> release;
    std::shared_future<void> go = release.get_future().share();
    for (int i = 0; i < 4; ++i) threads.run([go] { go.wait(); });
    release.set_value();
    ASSERT_TRUE(eventually([&] { return threads.idle() == 2; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_LE(threads.idle(), 2u);
    EXPECT_TRUE(eventually([&] { return threads.idle() == 0; }));
}
