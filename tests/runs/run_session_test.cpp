// A SQL-only pipeline over a CSV and Parquet folder, run on the folder engine's run session:
// filter, join, aggregate, an SCD2 merge and COPY to Parquet, read back; and what the session
// refuses (statements that reach outside, writes outside the run's folders).
#include "query_engine/embedded/embedded_session.hpp"
#include "query_engine/embedded/local_file_engine.hpp"
#include "run_fixture.hpp"
#include "runs/copy_target.hpp"

#include <fstream>

namespace varnoth::testing {
namespace {

namespace fs = std::filesystem;

class RunSessionFixture : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        fs::create_directories(data());
        fs::create_directories(out());
        std::ofstream(data() / "customers.csv") << "id,name,city\n1,ann,Oslo\n2,bob,Rome\n3,cy,Oslo\n";
        std::ofstream(data() / "dim_customer.csv")
            << "customer_id,city,valid_from,valid_to,is_current\n1,Oslo,2026-01-01,,true\n2,Paris,2026-01-01,,true\n";
        embedded::EmbeddedSession writer({{fs::canonical(data())}, {}});
        writer.run_trusted("COPY (SELECT * FROM (VALUES (10, 1, 25.0), (11, 2, 5.0), (12, 3, 40.0), (13, 1, 15.0)) "
                           "t(order_id, customer_id, amount)) TO '" +
                           (data() / "orders.parquet").string() + "' (FORMAT parquet)");
        auto engine = std::make_shared<LocalFileEngine>(data());
        engine->discover_and_load_files();
        runtime_->app->active_engine->set(engine);
    }
    void TearDown() override {
        runtime_->app->active_engine->set(nullptr);
        RunTest::TearDown();
    }
    fs::path data() const { return dir_ / "data"; }
    fs::path out() const { return dir_ / "out"; }

    QueryResult read_back(const std::string& sql) {
        embedded::EmbeddedSession reader({{fs::canonical(out())}, {}});
        return reader.execute_query(sql);
    }
};

TEST_F(RunSessionFixture, FilterJoinAggregateScd2AndCopyToParquet) {
    const std::string totals = (out() / "city_totals.parquet").string();
    const std::string dim = (out() / "dim.parquet").string();
    const Json nodes = Json::array(
        {{{"id", "stage"},
          {"sql", "CREATE TABLE big_orders AS SELECT o.order_id, o.amount, c.city FROM orders o "
                  "JOIN customers c ON o.customer_id = c.id WHERE o.amount >= 10"}},
         {{"id", "agg"},
          {"sql", "CREATE TABLE city_totals AS SELECT city, count(*) AS n, sum(amount) AS total "
                  "FROM big_orders GROUP BY city"}},
         {{"id", "scd2"},
          {"sql", "CREATE TABLE dim AS SELECT * FROM dim_customer; "
                  "UPDATE dim SET valid_to = DATE '2026-12-01', is_current = false FROM customers c "
                  "WHERE dim.customer_id = c.id AND dim.is_current AND dim.city <> c.city; "
                  "INSERT INTO dim SELECT c.id, c.city, DATE '2026-12-01', NULL, true FROM customers c "
                  "WHERE NOT EXISTS (SELECT 1 FROM dim d WHERE d.customer_id = c.id AND d.is_current)"}},
         {{"id", "export"},
          {"sink_uri", totals},
          {"sql", "COPY city_totals TO '" + totals + "' (FORMAT parquet); COPY dim TO '" + dim + "' (FORMAT parquet)"}}});
    const Json edges = Json::array({{{"from", "stage"}, {"to", "agg"}},
                                    {{"from", "agg"}, {"to", "export"}},
                                    {{"from", "scd2"}, {"to", "export"}}});
    save("p1", {{"version", 2}, {"nodes", nodes}, {"edges", edges}});
    const Json outcome = submit("p1");
    ASSERT_EQ(outcome["status"], "succeeded") << Json(messages(outcome["run_id"])).dump();

    EXPECT_EQ(read_back("SELECT city, n, CAST(total AS DOUBLE) FROM read_parquet('" + totals + "') ORDER BY city").to_json()["rows"],
              Json::parse(R"([["Oslo",3,80.0]])"));
    EXPECT_EQ(read_back("SELECT customer_id, city, CAST(valid_to AS VARCHAR), is_current FROM read_parquet('" + dim +
                        "') ORDER BY customer_id, is_current")
                  .to_json()["rows"],
              Json::parse(R"([[1,"Oslo",null,true],[2,"Paris","2026-12-01",false],[2,"Rome",null,true],
                              [3,"Oslo",null,true]])"));
    // The folder engine itself is untouched: the run's tables lived in the run's own session.
    EXPECT_THROW(runtime_->app->active_engine->get()->execute_query("SELECT * FROM city_totals"), Error);
}

TEST_F(RunSessionFixture, StatementsThatReachOutsideAndWritesOutsideTheRunFolderAreRefused) {
    struct Case {
        const char* label;
        std::string sql;
        const char* error;
    } cases[] = {
        {"attach", "ATTACH '" + (out() / "x.db").string() + "' AS x", "ATTACH statements are not allowed"},
        {"install", "INSTALL httpfs", "INSTALL/LOAD statements are not allowed"},
        {"load", "LOAD httpfs", "INSTALL/LOAD statements are not allowed"},
        {"set", "SET threads = 1", "SET statements are not allowed"},
        {"copy beside the data", "COPY (SELECT 1) TO '" + (data() / "new.csv").string() + "'", "Permission Error"},
        {"copy outside", "COPY (SELECT 1) TO '" + (dir_ / "elsewhere.csv").string() + "'", "Permission Error"},
        // The folder's files are readable, so the sandbox alone would let a COPY replace them.
        {"copy over a source file", "COPY (SELECT 1) TO '" + (data() / "customers.csv").string() + "'",
         "COPY would overwrite"},
        {"copy over it by another spelling", "select 1; copy (select 2) to '" + (data() / "." / "customers.csv").string() + "'",
         "COPY would overwrite"},
    };
    for (const auto& c : cases) {
        save("p1", spec_of(Json::array({{{"id", "a"}, {"sql", c.sql}}})));
        const Json outcome = submit("p1");
        EXPECT_EQ(outcome["status"], "failed") << c.label;
        const auto lines = messages(outcome["run_id"]);
        const bool found = std::any_of(lines.begin(), lines.end(),
                                       [&](const std::string& line) { return line.find(c.error) != std::string::npos; });
        EXPECT_TRUE(found) << c.label << ": " << Json(lines).dump();
    }
    EXPECT_FALSE(fs::exists(data() / "new.csv"));
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere.csv"));
    std::ifstream customers(data() / "customers.csv");
    std::string header;
    std::getline(customers, header);
    EXPECT_EQ(header, "id,name,city");
}

TEST(CopyTarget, TheLiteralAfterTheTopLevelTo) {
    struct Case {
        const char* sql;
        std::optional<std::string> target;
    } cases[] = {
        {"COPY t TO '/a/b.csv' (FORMAT csv)", "/a/b.csv"},
        {"copy (select 1 as \"to\", 'TO' as x) to 'it''s.csv'", "it's.csv"},
        {"/* TO 'x' */ COPY t -- to 'y'\n TO '/z'", "/z"},
        {"COPY t FROM '/a.csv'", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(runs::copy_target(c.sql), c.target) << c.sql;
    EXPECT_THROW(runs::copy_target("COPY t TO getenv('HOME')"), Error);
}

}  // namespace
}  // namespace varnoth::testing
