// The handles of failed and interrupted queries: kept by their session, at most a stated number,
// and closed only once a statement has run on their connection after the query, or when the
// session closes. Whether DuckDB's workers were still in a query when it was closed cannot be
// made to show reliably in a test; what is checked is that nothing is closed before its time.
#include "common/error.hpp"
#include "query_engine/embedded/embedded_session.hpp"
#include "query_engine/embedded/interrupted_queries.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace varnoth::embedded {
namespace {

// A failed query's connection that counts when it is closed.
struct CountedConnection {
    CountedConnection(Connection c, std::atomic<int>& count) : connection(std::move(c)), closed(count) {}
    ~CountedConnection() { ++closed; }
    Connection connection;
    std::atomic<int>& closed;
};

std::shared_ptr<CountedConnection> failed_counted_query(const EmbeddedSession& session, std::atomic<int>& closed) {
    auto held = std::make_shared<CountedConnection>(session.connect(), closed);
    Result result;
    EXPECT_EQ(duckdb_query(held->connection.get(), "SELECT CAST('x' AS INTEGER)", result.out()), DuckDBError);
    return held;
}

TEST(RetiredQueries, KeptUpToTheirNumberAndFinishedWhenTheSessionCloses) {
    std::atomic<int> closed{0};
    {
        EmbeddedSession session;
        RetiredQueries retired;
        for (size_t i = 0; i < kMaxRetiredQueries; ++i) {
            auto held = failed_counted_query(session, closed);
            duckdb_connection connection = held->connection.get();
            retired.retire(std::move(held), connection);
        }
        EXPECT_EQ(closed, 0) << "none is closed while there is room";
        EXPECT_EQ(retired.size(), kMaxRetiredQueries);
        auto held = failed_counted_query(session, closed);
        duckdb_connection connection = held->connection.get();
        retired.retire(std::move(held), connection);
        EXPECT_EQ(closed, 1) << "past the number, the oldest is finished";
        EXPECT_EQ(retired.size(), kMaxRetiredQueries);
    }
    EXPECT_EQ(closed, static_cast<int>(kMaxRetiredQueries) + 1) << "the rest go with the session";
}

// A session's failed queries leave it still answering, on other connections.
TEST(RetiredQueries, ASessionGoesOnAfterFailedQueries) {
    EmbeddedSession session;
    for (size_t i = 0; i < kMaxRetiredQueries * 2; ++i)
        EXPECT_THROW(session.execute_query("SELECT CAST('x' AS INTEGER)"), varnoth::Error);
    EXPECT_THROW(session.run_trusted("CREATE VIEW v AS SELECT * FROM no_such_table"), varnoth::Error);
    EXPECT_EQ(session.execute_query("SELECT 42").rows, Json::parse("[[42]]"));
}

}  // namespace
}  // namespace varnoth::embedded
