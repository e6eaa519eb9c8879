// The pool's connections leave WAL checkpoints to the pool's worker.
#include "memory/pool.hpp"
#include "memory/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace varnoth::memory {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

constexpr std::uintmax_t kFrameBytes = 4096 + 24;

std::uintmax_t size_of(const std::filesystem::path& file) {
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    return ec ? 0 : size;
}

std::uintmax_t wal_frames(const std::filesystem::path& db) {
    auto size = size_of(db.string() + "-wal");
    return size > 32 ? (size - 32) / kFrameBytes : 0;
}

// A row bigger than half a page: each commit writes a leaf of its own.
void insert_row(Connection& conn) { conn.execute("INSERT INTO t (body) VALUES (printf('%.*c', 3000, 'x'))"); }

TEST(WalCheckpoint, TheWorkerCheckpointsPastAThousandFramesWithoutTouchingAReadersSnapshot) {
    TempDir dir;
    const auto file = dir / "kb.db";
    auto pool = Pool::open(file);
    pool->acquire()->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT)");

    auto reader = pool->acquire();
    reader->exec("BEGIN");
    EXPECT_EQ(reader->query_int("SELECT COUNT(*) FROM t"), 0);
    int rows = 0;
    {
        auto writer = pool->acquire();
        while (wal_frames(file) < 1200 && rows < 5000) insert_row(*writer), ++rows;
    }
    ASSERT_GE(wal_frames(file), 1200u);
    // Past the committers' own threshold nothing would be left to check.
    ASSERT_LT(wal_frames(file), static_cast<std::uintmax_t>(WalCheckpointer::kCommitterCheckpointFrames));
    // The reader's snapshot predates every row, so nothing could be copied into the file yet.
    EXPECT_EQ(reader->query_int("SELECT COUNT(*) FROM t"), 0);
    EXPECT_LT(size_of(file), 16 * 4096u);
    reader->exec("COMMIT");

    auto conn = pool->acquire();
    insert_row(*conn);  // past 1,000 frames: asks the worker again
    ++rows;
    // Once the whole WAL is copied, the file holds every page of the database.
    const auto pages = static_cast<std::uintmax_t>(*conn->query_int("PRAGMA page_count"));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (size_of(file) < pages * 4096 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(size_of(file), pages * 4096) << "no checkpoint copied the WAL into the file";
    EXPECT_EQ(conn->query_int("SELECT COUNT(*) FROM t"), rows);
}

TEST(WalCheckpoint, TheWalStaysBoundedOverManyCommits) {
    TempDir dir;
    const auto file = dir / "kb.db";
    auto pool = Pool::open(file);
    pool->acquire()->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT)");
    std::uintmax_t most = 0;
    for (int i = 0; i < 10000; ++i) {
        insert_row(*pool->acquire());
        if (i % 50 == 0) most = std::max(most, wal_frames(file));
    }
    most = std::max(most, wal_frames(file));
    // 10,000 commits write about 20,000 frames. However late the worker, a commit checkpoints
    // itself at 4,000 frames; the margin is for a worker stopped halfway through its own.
    EXPECT_LE(most, 10000u);
    auto conn = pool->acquire();
    EXPECT_EQ(conn->query_int("SELECT COUNT(*) FROM t"), 10000);
    EXPECT_EQ(conn->query_text("PRAGMA integrity_check"), "ok");
}

TEST(WalCheckpoint, ClosingThePoolRightAfterARequestLeavesAWholeFile) {
    TempDir dir;
    const auto file = dir / "kb.db";
    int rows = 0;
    {
        auto pool = Pool::open(file);
        auto conn = pool->acquire();
        conn->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT)");
        while (wal_frames(file) < 1100 && rows < 5000) insert_row(*conn), ++rows;
    }
    auto pool = Pool::open(file);
    auto conn = pool->acquire();
    EXPECT_EQ(conn->query_text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(conn->query_int("SELECT COUNT(*) FROM t"), rows);
}

}  // namespace
}  // namespace varnoth::memory
