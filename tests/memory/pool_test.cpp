/*
 * Runs a SQLite connection pool against files in temporary directories and checks who gets a
 * connection, when, and in what state. The tests drain the pool by keeping handles in a vector;
 * destroying or overwriting a handle gives its connection back, which is what blocked threads wait
 * for. Serial numbers tell a reused connection from a newly opened one. A test must release a held
 * handle before it joins a thread that waits for one.
 */
#include "memory/pool.hpp"
#include "memory/temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace varnoth::memory {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

std::shared_ptr<Pool> open_pool(const TempDir& dir, PoolOptions options = {}) {
    return Pool::open(dir / "pool.db", options);
}

TEST(Pool, SixthAcquirerWaitsUntilOneIsReturned) {
    TempDir dir;
    auto pool = open_pool(dir);
    std::vector<PooledConnection> held;
    for (int i = 0; i < 5; ++i) held.push_back(pool->acquire());
    EXPECT_EQ(pool->open_connections(), 5u);

    std::atomic<bool> got{false};
    std::thread sixth([&] {
        auto conn = pool->acquire();
        got = true;
    });
    // A late start of the thread cannot fail the check below, since got is false then too.
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(got);
    // Must come before the join: the sixth thread cannot end until it gets a connection, and all
    // five are held here.
    held.pop_back();
    sixth.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(pool->open_connections(), 5u);
}

TEST(Pool, AcquirePastTheTimeOutFails) {
    TempDir dir;
    auto pool = open_pool(dir, PoolOptions{.acquire_timeout = 100ms});
    std::vector<PooledConnection> held;
    for (int i = 0; i < 5; ++i) held.push_back(pool->acquire());
    auto start = std::chrono::steady_clock::now();
    try {
        pool->acquire();
        FAIL() << "acquire should time out";
    } catch (const PoolTimeout& e) {
        EXPECT_STREQ(e.what(), "pool timed out while waiting for an open connection");
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    // The timed-out waiter left the queue: a returned connection goes to the next caller.
    held.pop_back();
    EXPECT_NO_THROW(pool->acquire());
}

TEST(Pool, WaitersAreServedInArrivalOrder) {
    TempDir dir;
    auto pool = open_pool(dir);
    std::vector<PooledConnection> held;
    for (int i = 0; i < 5; ++i) held.push_back(pool->acquire());

    std::mutex order_mutex;
    std::vector<int> order;
    // The waiters append under the same mutex, so the size has to be read under it too.
    auto recorded = [&] {
        std::lock_guard lock(order_mutex);
        return order.size();
    };
    // Steps on what the threads did, not on sleeps: a loaded machine may run a thread late.
    auto wait_for = [](auto done) {
        // Stops polling after ten seconds without reporting a failure itself; the comparison of
        // order at the end does that.
        for (auto deadline = std::chrono::steady_clock::now() + 10s; !done() && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(1ms);
    };
    // A waiter keeps its connection to the end, so each one released below serves exactly one waiter.
    std::atomic<bool> finish{false};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&, i] {
            auto conn = pool->acquire();
            {
                std::lock_guard lock(order_mutex);
                order.push_back(i);
            }
            while (!finish) std::this_thread::sleep_for(1ms);
        });
        wait_for([&] { return pool->waiting() > static_cast<std::size_t>(i); });  // i queues before i+1
    }
    for (int i = 0; i < 3; ++i) {
        held.pop_back();
        wait_for([&] { return recorded() > static_cast<std::size_t>(i); });
    }
    // The waiters loop until this is set, so joining them first would never return.
    finish = true;
    for (auto& t : waiters) t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(Pool, StaleAndOldConnectionsAreReplacedBeforeHandOut) {
    TempDir dir;
    auto reuse = open_pool(dir);
    // The temporary handle dies at the end of the statement, so its connection is back before the
    // next acquire.
    std::uint64_t first = reuse->acquire()->serial();
    EXPECT_EQ(reuse->acquire()->serial(), first);

    auto idle = open_pool(dir, PoolOptions{.idle_timeout = 30ms});
    std::uint64_t before = idle->acquire()->serial();
    std::this_thread::sleep_for(60ms);
    EXPECT_NE(idle->acquire()->serial(), before);
    // The stale connection no longer counts as open: it was dropped, not just passed over.
    EXPECT_EQ(idle->open_connections(), 1u);

    auto old = open_pool(dir, PoolOptions{.max_lifetime = 30ms});
    before = old->acquire()->serial();
    std::this_thread::sleep_for(60ms);
    EXPECT_NE(old->acquire()->serial(), before);
    EXPECT_EQ(old->open_connections(), 1u);
}

TEST(Pool, ConnectionLeftInsideATransactionIsNotLentAgain) {
    TempDir dir;
    auto pool = open_pool(dir);
    std::uint64_t serial;
    {
        auto conn = pool->acquire();
        serial = conn->serial();
        conn->exec("BEGIN");
    }
    EXPECT_NE(pool->acquire()->serial(), serial);
}

TEST(Pool, ReassigningAHandleReturnsItsConnection) {
    TempDir dir;
    auto pool = open_pool(dir);
    auto a = pool->acquire();
    // The right side runs first, while a still holds its connection, so a second one is opened.
    // The assignment then frees the first, which gives two open and one idle.
    a = pool->acquire();
    EXPECT_EQ(pool->open_connections(), 2u);
    EXPECT_EQ(pool->idle_connections(), 1u);
}

TEST(Pool, OpeningAnUnusableFileFails) {
    TempDir dir;
    std::filesystem::create_directory(dir / "knowledge.db");
    EXPECT_THROW(Pool::open(dir / "knowledge.db"), SqliteError);

    // The temporary stream closes at the end of the statement, so the bytes are written before the
    // open. SQLite can put off reading a file until it is first used, so the open itself has to
    // touch the content for this to fail in time.
    std::ofstream(dir / "junk.db") << std::string(4096, 'x');
    EXPECT_THROW(Pool::open(dir / "junk.db"), SqliteError);
}

// WAL plus the busy time-out: writers and readers on all five connections at once never see
// "database is locked".
TEST(Pool, ConcurrentWritersAndReadersDoNotLock) {
    TempDir dir;
    auto pool = open_pool(dir);
    pool->acquire()->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, worker INTEGER, n INTEGER)");

    constexpr int kThreads = 10;
    constexpr int kRounds = 60;
    std::atomic<int> failures{0};
    std::string first_error;
    std::mutex error_mutex;
    std::vector<std::thread> threads;
    for (int w = 0; w < kThreads; ++w) {
        threads.emplace_back([&, w] {
            try {
                for (int i = 0; i < kRounds; ++i) {
                    auto conn = pool->acquire();
                    if (i % 3 == 0) {
                        // Declared after conn and so destroyed before it: the transaction object
                        // is gone when the connection goes back, also when a statement throws.
                        Transaction tx(*conn);
                        conn->execute("INSERT INTO t (worker, n) VALUES (?1, ?2)", {w, i});
                        conn->execute("UPDATE t SET n = n + 1 WHERE worker = ?1", {w});
                        tx.commit();
                    } else if (i % 3 == 1) {
                        conn->execute("INSERT INTO t (worker, n) VALUES (?1, ?2)", {w, i});
                    } else {
                        conn->query_int("SELECT COUNT(*) FROM t WHERE worker = ?1", {w});
                    }
                }
            } catch (const std::exception& e) {
                // An exception leaving a thread function would call std::terminate, so it is
                // counted here and reported after the joins.
                ++failures;
                std::lock_guard lock(error_mutex);
                first_error = e.what();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0) << first_error;
    // Of 60 rounds, 20 insert inside a transaction, 20 insert alone and 20 read. Each thread adds
    // 40 rows, so ten threads leave 400.
    EXPECT_EQ(pool->acquire()->query_int("SELECT COUNT(*) FROM t"), kThreads * (kRounds * 2 / 3));
}

}  // namespace
}  // namespace varnoth::memory
