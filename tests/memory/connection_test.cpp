/*
 * Runs the SQLite connection wrapper against a real file and checks the behaviour its callers
 * build on. The fixture opens one connection for each test, so tables and cached statements do not
 * carry over between tests. Statements go from the cache to a row reader or an execute call and
 * back, and the tests follow that path through binding, reading by name, failure and reuse.
 * Transactions are checked through what a later count sees.
 */
#include "memory/connection.hpp"
#include "memory/temp_dir.hpp"

#include <gtest/gtest.h>

namespace varnoth::memory {
namespace {

using testing::TempDir;

class ConnectionTest : public ::testing::Test {
protected:
    TempDir dir;
    // dir must be declared before conn: members are built in order, so the path exists when the
    // connection opens, and conn is closed before dir is destroyed.
    std::unique_ptr<Connection> conn = Connection::open(dir / "c.db");
};

TEST_F(ConnectionTest, SettingsOfEveryConnection) {
    // SQLite keeps foreign_keys, synchronous and busy_timeout per connection, not in the file, so
    // each opening has to set them again. A synchronous value of 1 means NORMAL, and the timeout
    // is in milliseconds.
    EXPECT_EQ(conn->query_int("PRAGMA foreign_keys"), 1);
    EXPECT_EQ(conn->query_text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(conn->query_text("PRAGMA synchronous"), "1");
    EXPECT_EQ(conn->query_int("PRAGMA busy_timeout"), 5000);
}

TEST_F(ConnectionTest, NumberedParametersAndReadingByName) {
    conn->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL, note TEXT, data BLOB)");
    // An empty optional is bound as NULL.
    std::optional<std::string> none;
    // The zero byte and 255 would be cut short or altered if the blob were handled as text.
    std::vector<std::uint8_t> bytes{0, 1, 2, 255};
    // ?2 is used twice and bound once.
    conn->execute("INSERT INTO t (id, name, score, note, data) VALUES (?1, ?2 || ?2, ?3, ?4, ?5)",
                  {7, "ab", 1.5, none, bytes});

    // The columns are selected in another order than they were inserted, so reading by position
    // would fail here.
    auto row = conn->query("SELECT data, note, score, name, id FROM t WHERE id = ?1", {7});
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.int64("id"), 7);
    EXPECT_EQ(row.text("name"), "abab");
    EXPECT_DOUBLE_EQ(row.real("score"), 1.5);
    EXPECT_TRUE(row.is_null("note"));
    // NULL reads as empty text, so a caller who must tell the two apart has to ask is_null first.
    // A column that is not in the result throws instead.
    EXPECT_EQ(row.text("note"), "");
    EXPECT_EQ(row.blob("data"), bytes);
    EXPECT_EQ(row.storage_class("name"), StorageClass::text);
    EXPECT_FALSE(row.has_column("missing"));
    EXPECT_THROW(row.text("missing"), RowReadError);
    EXPECT_FALSE(row.next());
}

TEST_F(ConnectionTest, ErrorsCarrySqlitesOwnMessage) {
    try {
        // The missing table is reported by query itself, before a row is asked for.
        conn->query("SELECT * FROM nowhere");
        FAIL();
    } catch (const SqliteError& e) {
        EXPECT_STREQ(e.what(), "no such table: nowhere");
    }
    conn->exec("CREATE TABLE u (k TEXT PRIMARY KEY)");
    conn->execute("INSERT INTO u VALUES ('a')");
    try {
        conn->execute("INSERT INTO u VALUES ('a')");
        FAIL();
    } catch (const SqliteError& e) {
        EXPECT_STREQ(e.what(), "UNIQUE constraint failed: u.k");
    }
    // The failed statement went back to the cache reset: it runs again fine.
    EXPECT_EQ(conn->execute("INSERT INTO u VALUES ('b')"), 1);
}

TEST_F(ConnectionTest, StatementCacheKeepsAtMostAHundred) {
    // Each number makes a different SQL text, so 150 statements pass through and the cache has to
    // evict.
    for (int i = 0; i < 150; ++i) conn->query_int("SELECT " + std::to_string(i));
    EXPECT_EQ(conn->cached_statements(), Connection::kStatementCacheSize);
    // The same text twice at once: both work, one stays cached.
    auto a = conn->query("SELECT 1 AS x");
    // The statement behind a is still in use, so b needs one of its own; sharing it would make the
    // two readers advance the same cursor.
    auto b = conn->query("SELECT 1 AS x");
    ASSERT_TRUE(a.next());
    ASSERT_TRUE(b.next());
    EXPECT_EQ(a.int64("x") + b.int64("x"), 2);
}

TEST_F(ConnectionTest, TransactionRollsBackUnlessCommitted) {
    conn->exec("CREATE TABLE t (v INTEGER)");
    {
        // Leaving the block without commit destroys tx, and that undoes the insert.
        Transaction tx(*conn);
        conn->execute("INSERT INTO t VALUES (1)");
    }
    EXPECT_EQ(conn->query_int("SELECT COUNT(*) FROM t"), 0);
    {
        Transaction tx(*conn);
        conn->execute("INSERT INTO t VALUES (1)");
        tx.commit();
    }
    EXPECT_EQ(conn->query_int("SELECT COUNT(*) FROM t"), 1);
}

}  // namespace
}  // namespace varnoth::memory
