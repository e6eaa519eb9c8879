// A capped query read column by column: the cells are exactly the record's, through every road the
// session takes (a single query, several statements, a query the limit cannot wrap), and an error
// or a cancel while the answer streams is reported, never a partial answer.
#include "embedded_fixtures.hpp"
#include "query_engine/column_visitor.hpp"
#include "query_engine/embedded/local_file_engine.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace varnoth {
namespace {

using testing::TempFolder;
using testing::write_text;

// Rebuilds the rows from the visited columns.
class Recorder final : public ColumnVisitor {
public:
    void begin(const std::vector<std::string>& names, uint64_t rows) override {
        columns = names;
        row_count = rows;
    }
    void begin_column(size_t index) override {
        EXPECT_EQ(index, cells.size());
        cells.emplace_back();
    }
    void null() override { cells.back().push_back(nullptr); }
    void text(std::string_view value) override { cells.back().push_back(std::string(value)); }
    void value(const Json& value) override { cells.back().push_back(value); }

    Json rows() const {
        Json out = Json::array();
        for (uint64_t r = 0; r < row_count; ++r) {
            Json row = Json::array();
            for (const auto& column : cells) row.push_back(r < column.size() ? column[r] : Json("missing"));
            out.push_back(std::move(row));
        }
        return out;
    }

    std::vector<std::string> columns;
    uint64_t row_count = 0;
    std::vector<std::vector<Json>> cells;
};

TEST(ColumnVisit, CellsAreTheRecordsCellsOnEveryRoad) {
    TempFolder folder;
    write_text(folder / "people.csv", "name,city,score\nZoë,Kraków,1.5\nJosé,,x\n李,東京,\n\"a,b\",\"q\"\"\",2\n");
    LocalFileEngine engine(folder.path());
    engine.discover_and_load_files();
    struct Case {
        const char* label;
        std::string sql;
        uint64_t max_rows;
    };
    const Case cases[] = {
        {"unicode, quotes and nulls from a file", "SELECT * FROM people", 100},
        {"every kind of cell over several chunks, cut at max_rows",
         "SELECT i, i % 7 = 0 AS b, CASE WHEN i % 5 = 0 THEN NULL ELSE i * 0.25 END AS d, "
         "(i * 1.5)::FLOAT AS f, (i - 2500)::HUGEINT AS h, 18446744073709551615::UBIGINT AS u, "
         "(i / 8)::DECIMAL(10,3) AS dec, CASE WHEN i % 3 = 0 THEN NULL ELSE 'ž' || (i % 11) END AS s, "
         "DATE '2024-01-01' + (i % 400)::INTEGER AS day, TIMESTAMP '2024-01-01 00:00:00' + to_seconds(i) AS ts, "
         "[i, NULL] AS l, {'k': 'v' || i} AS st, 'NaN'::DOUBLE AS nan, 'bl\\x00b'::BLOB AS bl "
         "FROM range(5000) t(i) ORDER BY i",
         4321},
        {"a query with its own limit", "SELECT i FROM range(100) t(i) ORDER BY i DESC LIMIT 7", 5},
        {"several statements: the last one's answer", "SELECT 1 AS a; SELECT 2 AS b, 'x' AS c", 10},
        {"not a query the limit can wrap", "DESCRIBE people", 10},
        {"no rows keeps the columns", "SELECT 1 AS a, 'x' AS b WHERE false", 10},
    };
    for (const Case& c : cases) {
        const QueryResult expected = engine.execute_query_limited(c.sql, c.max_rows);
        Recorder visited;
        engine.visit_query_columns(c.sql, c.max_rows, visited);
        EXPECT_EQ(visited.columns, expected.columns) << c.label;
        EXPECT_EQ(visited.row_count, expected.row_count) << c.label;
        EXPECT_EQ(visited.cells.size(), expected.columns.size()) << c.label;
        EXPECT_EQ(visited.rows(), testing::rows_json(expected)) << c.label;
    }
}

TEST(ColumnVisit, AnErrorWhileStreamingIsThrownAndTheEngineGoesOn) {
    TempFolder folder;
    LocalFileEngine engine(folder.path());
    Recorder visited;
    try {
        engine.visit_query_columns(
            "SELECT CASE WHEN i = 9000 THEN error('broke at 9000') ELSE i END AS v FROM range(10000) t(i)", 10000,
            visited);
        ADD_FAILURE() << "a failing query was read as " << visited.row_count << " rows";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("broke at 9000"), std::string::npos) << e.what();
    }
    EXPECT_THROW(engine.visit_query_columns("CREATE TABLE x AS SELECT 1", 10, visited), Error);
    Recorder after;
    engine.visit_query_columns("SELECT 42 AS v", 10, after);
    EXPECT_EQ(after.rows(), Json::parse("[[42]]"));
}

// The answer streams while it is read: a cancel must stop a query that finds its rows slowly, and
// the engine must serve the next query.
TEST(ColumnVisit, ACancelStopsAStreamingQuery) {
    TempFolder folder;
    LocalFileEngine engine(folder.path());
    for (int delay_ms : {0, 50, 300}) {
        CancelToken token;
        std::chrono::steady_clock::time_point cancelled_at;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            cancelled_at = std::chrono::steady_clock::now();
            token.cancel();
        });
        Recorder visited;
        EXPECT_THROW(engine.visit_query_columns("SELECT i FROM range(100000000000) t(i) WHERE i % 1000000007 = 5",
                                                1000, visited, token),
                     QueryCancelled)
            << delay_ms;
        const auto stopped_at = std::chrono::steady_clock::now();
        canceller.join();
        // Counted from the cancel, whose own sleep may overrun on a loaded machine. The query alone
        // would run for minutes; the bound is for a slow machine.
        EXPECT_LT(stopped_at - cancelled_at, std::chrono::seconds(3)) << delay_ms;
        Recorder after;
        engine.visit_query_columns("SELECT 1 AS one", 10, after);
        EXPECT_EQ(after.rows(), Json::parse("[[1]]")) << delay_ms;
    }
}

}  // namespace
}  // namespace varnoth
