// The knowledge base's VFS gathers WAL writes: nothing a commit wrote may still be held back once
// the commit returns, whether another connection reads it or the process dies at once.
#include "memory/connection.hpp"
#include "memory/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace varnoth::memory {
namespace {

using testing::TempDir;

// Sizes around the gathered run's bound (96 KiB) and the default VFS's 128 KiB per system call.
constexpr int kBlobSizes[] = {0, 10, 4000, 90'000, 100'000, 131'072, 300'000, 2'000'000};

TEST(WalWrites, EveryCommitIsSeenAtOnceByAnotherConnection) {
    TempDir dir;
    auto writer = Connection::open(dir / "kb.db");
    auto reader = Connection::open(dir / "kb.db");
    writer->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, body BLOB)");
    long long expected_bytes = 0;
    int round = 0;
    for (int size : kBlobSizes) {
        SCOPED_TRACE("blob of " + std::to_string(size) + " bytes");
        // Connections take turns writing, so each one's gathered run follows the other's frames.
        auto& from = round % 2 == 0 ? writer : reader;
        auto& to = round % 2 == 0 ? reader : writer;
        ++round;
        from->execute("INSERT INTO t (body) VALUES (zeroblob(?1))", {size});
        expected_bytes += size;
        EXPECT_EQ(to->query_int("SELECT COUNT(*) FROM t"), round);
        EXPECT_EQ(to->query_int("SELECT COALESCE(SUM(length(body)), 0) FROM t"), expected_bytes);
    }
}

// A child commits and ends without closing its connection (no checkpoint, no close). Opening the
// file again rebuilds the wal-index from the WAL, which checks every frame's checksum: a frame or a
// rewritten header still held back loses that commit.
TEST(WalWrites, ACommitSurvivesTheProcessEndingRightAfterIt) {
    TempDir dir;
    const auto file = dir / "kb.db";
    Connection::open(file)->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT)");

    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        int code = 0;
        try {
            // Leaked on purpose: closing would checkpoint the WAL into the file.
            Connection* conn = Connection::open(file).release();
            // A tiny cache spills pages into the WAL mid-transaction, and changing them again
            // rewrites frames already written and their checksums.
            conn->exec("PRAGMA cache_size = 2");
            Transaction tx(*conn);
            for (int i = 0; i < 400; ++i)
                conn->execute("INSERT INTO t (id, body) VALUES (?1, printf('%.*c', 1000, 'a'))", {i});
            conn->execute("UPDATE t SET body = printf('%.*c', 900, 'b') WHERE id % 7 = 0");
            tx.commit();
            conn->execute("INSERT INTO t (id, body) VALUES (1000, 'last')");
        } catch (...) {
            code = 1;
        }
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    auto conn = Connection::open(file);
    EXPECT_EQ(conn->query_text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(conn->query_int("SELECT COUNT(*) FROM t"), 401);
    EXPECT_EQ(conn->query_int("SELECT COUNT(*) FROM t WHERE body LIKE 'b%'"), 58);
    EXPECT_EQ(conn->query_text("SELECT body FROM t WHERE id = 1000"), "last");
}

}  // namespace
}  // namespace varnoth::memory
