// The analyst queries of the real_queries benchmark, on a small copy of its fixture, answer
// through the page's road (a query job, polled) exactly as the same SQL on a bare DuckDB
// connection: same columns, same rows in the same order, cut at the row cap, with the truncation
// flag set where rows were cut. The row cap takes several chunks, so the answer's text is written
// by several threads and joined.
#include "query_engine/embedded/duckdb_handles.hpp"
#include "query_engine/embedded/value_conversion.hpp"
#include "query_engine/engine.hpp"
#include "real_queries/real_queries.hpp"
#include "session_runtime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace varnoth {
namespace {

constexpr uint64_t kRowCap = 5000;

QueryResult bare_answer(duckdb_connection con, const std::string& sql) {
    embedded::Result result;
    if (duckdb_query(con, sql.c_str(), result.out()) == DuckDBError) {
        ADD_FAILURE() << sql << ": " << duckdb_result_error(result.get());
        return {};
    }
    return embedded::to_query_result(*result.get());
}

// Parallel sums may differ in their last bits from run to run.
bool same_cell(const Json& a, const Json& b) {
    if (a.is_number_float() || b.is_number_float()) {
        if (!a.is_number() || !b.is_number()) return false;
        double x = a.get<double>(), y = b.get<double>();
        return std::fabs(x - y) <= 1e-9 * std::max({1.0, std::fabs(x), std::fabs(y)});
    }
    return a == b;
}

class RealQueriesAnswers : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VARNOTH_QUERY_ROW_CAP", std::to_string(kRowCap).c_str(), 1);
        std::filesystem::create_directory(data_);
        ASSERT_NE(duckdb_open(nullptr, db_.out()), DuckDBError);
        ASSERT_NE(duckdb_connect(db_.get(), bare_.out()), DuckDBError);
        bench::write_fixture(bare_.get(), data_, 30000);
        for (const auto& statement : bench::bare_view_statements(data_)) bare_answer(bare_.get(), statement);
        rt_.ok("configure_local_engine", {{"path", data_.string()}});
        epoch_ = rt_.ok("get_analytical_session")["epoch"];
    }
    void TearDown() override { unsetenv("VARNOTH_QUERY_ROW_CAP"); }

    testing::TempDir dir_;
    std::filesystem::path data_ = dir_ / "data";
    embedded::Database db_;
    embedded::Connection bare_;
    testing::SessionRuntime rt_;
    uint64_t epoch_ = 0;
};

TEST_F(RealQueriesAnswers, EveryBenchmarkQueryAnswersAsBareDuckDb) {
    std::vector<bench::RealQuery> queries = bench::real_queries();
    // Shapes the row limit must leave alone: names given twice, a LIMIT of the query's own, a
    // trailing semicolon and comment, a descending sort cut at the cap.
    queries.push_back({"duplicate_names", "SELECT id, id AS id FROM sales ORDER BY id", true});
    queries.push_back({"own_limit", "SELECT * FROM flights ORDER BY dep_time DESC LIMIT 700 OFFSET 3", true});
    queries.push_back({"semicolon", "SELECT * FROM carriers ORDER BY id DESC; -- newest first", true});
    for (const bench::RealQuery& query : queries) {
        SCOPED_TRACE(query.name);
        QueryResult expected = bare_answer(bare_.get(), query.sql);
        const bool cut = expected.rows.size() > kRowCap;
        keep_first_rows(expected, kRowCap);

        std::string id = rt_.ok("submit_query_execution_job", {{"sql", query.sql}, {"clientSessionEpoch", epoch_}})["job_id"];
        Json view = rt_.poll(id);
        ASSERT_EQ(view["status"], "completed") << view.dump();
        EXPECT_EQ(view["result"]["columns"], Json(expected.columns));
        EXPECT_EQ(view["result_truncated"], cut);
        const Json& rows = view["result"]["rows"];
        ASSERT_EQ(rows.size(), expected.rows.size());
        EXPECT_EQ(view["result"]["row_count"], expected.rows.size());
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < expected.columns.size(); ++c)
                ASSERT_TRUE(same_cell(rows[r][c], expected.rows[r][c]))
                    << "row " << r << " column " << expected.columns[c] << ": " << rows[r][c] << " vs "
                    << expected.rows[r][c];
    }
}

}  // namespace
}  // namespace varnoth
