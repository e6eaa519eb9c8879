#include "common/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using varnoth::WorkerPool;

namespace {

std::thread::id run_and_wait(WorkerPool& pool) {
    std::promise<std::thread::id> ran;
    pool.post([&] { ran.set_value(std::this_thread::get_id()); });
    return ran.get_future().get();
}

// Polls, for threads to go idle without guessing how long that takes on a loaded machine.
void wait_until_all_idle(const WorkerPool& pool) {
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         pool.idle() < pool.size() && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(1ms);
}

}  // namespace

// One task after another goes to the thread that finished last, not round the whole pool.
TEST(WorkerPool, TasksOneAfterAnotherStayOnTheWarmestThread) {
    WorkerPool pool(4);
    wait_until_all_idle(pool);
    std::set<std::thread::id> used;
    for (int i = 0; i < 8; ++i) {
        used.insert(run_and_wait(pool));
        wait_until_all_idle(pool);  // the thread is idle again before the next post
    }
    EXPECT_EQ(used.size(), 1u);
}

// Tasks posted together all start, each on its own thread: no wake-up is lost.
TEST(WorkerPool, TasksPostedTogetherRunAtOnce) {
    WorkerPool pool(4);
    std::atomic<int> started{0};
    std::promise<void> all_started;
    std::shared_future<void> go = all_started.get_future().share();
    std::vector<std::future<bool>> saw_all;
    for (int i = 0; i < 4; ++i) {
        auto done = std::make_shared<std::promise<bool>>();
        saw_all.push_back(done->get_future());
        pool.post([&, done] {
            if (++started == 4) all_started.set_value();
            done->set_value(go.wait_for(5s) == std::future_status::ready);
        });
    }
    for (auto& f : saw_all) EXPECT_TRUE(f.get());
}

// A thread that has just finished looks for the next task before it sleeps. Tasks posted while it
// looks, just as it gives up, or after it sleeps, all run: none waits for a wake-up that never comes.
TEST(WorkerPool, TasksPostedAroundTheLookingThreadAllRun) {
    // Posted at once, near the end of the 200 µs look, and after it.
    constexpr int kPausesUs[] = {0, 190, 400};
    WorkerPool pool(2);
    for (int i = 0; i < 300; ++i) {
        std::promise<void> ran;
        pool.post([&] { ran.set_value(); });
        ASSERT_EQ(ran.get_future().wait_for(5s), std::future_status::ready) << "task " << i;
        std::this_thread::sleep_for(std::chrono::microseconds(kPausesUs[i % 3]));
    }
}

TEST(WorkerPool, DestroyingThePoolRunsWhatIsQueued) {
    std::atomic<int> ran{0};
    {
        WorkerPool pool(1);
        std::promise<void> release;
        std::shared_future<void> gate = release.get_future().share();
        pool.post([gate] { gate.wait(); });
        for (int i = 0; i < 5; ++i) pool.post([&] { ++ran; });
        release.set_value();
    }
    EXPECT_EQ(ran.load(), 5);
}

// Tasks that wait in line behind another call give their thread back: with every thread of the
// pool waiting, a task posted after them still runs, and it is the one they wait for.
TEST(WorkerPool, TasksWaitingAsideLeaveThePoolToTheRest) {
    std::promise<void> release, ran;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> waited{0};
    std::vector<std::future<void>> waiters;
    WorkerPool pool(2);  // ends first, with the tasks that use what is above
    for (int i = 0; i < 6; ++i) {
        auto done = std::make_shared<std::promise<void>>();
        waiters.push_back(done->get_future());
        pool.post([&, done] {
            WorkerPool::wait_aside([&] { released.wait(); });
            ++waited;
            done->set_value();
        });
    }
    pool.post([&] {
        ran.set_value();
        release.set_value();
    });
    const bool ran_in_time = ran.get_future().wait_for(10s) == std::future_status::ready;
    if (!ran_in_time) release.set_value();  // lets the waiters go, so the pool can end
    EXPECT_TRUE(ran_in_time) << "the waiters held every thread";
    for (auto& w : waiters) w.wait();
    EXPECT_EQ(waited.load(), 6);
}

