// A SQL-only pipeline over a CSV and Parquet folder, run on the folder engine's run session:
// filter, join, aggregate, an SCD2 merge and COPY to Parquet, read back; and what the session
// refuses (statements that reach outside, writes outside the run's folders).
#include "folder_run_fixture.hpp"
#include "runs/copy_target.hpp"
#include "runs/run_session.hpp"
#include "runs/session_release.hpp"
#include "support/bounded_child.hpp"

#include <chrono>
#include <fstream>
#include <thread>

namespace varnoth::testing {
namespace {

TEST_F(FolderRunTest, FilterJoinAggregateScd2AndCopyToParquet) {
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

TEST_F(FolderRunTest, LaterStepsReadEarlierStepsByTheirIds) {
    // A bronze dataset's id is not its table's name: the source step finds the table through the catalog.
    kb_->acquire()->execute("INSERT INTO catalog_datasets (dataset_id, name, layer, sink_uri) "
                            "VALUES ('ds_customers', 'customers', 'bronze', 'x')");
    const std::string joined = (out() / "joined.parquet").string();
    const Json nodes = Json::array(
        {{{"id", "orders_in"}, {"kind", "source"}, {"source_table", "orders"}},
         {{"id", "people"}, {"kind", "source"}, {"dataset_id", "ds_customers"}},
         {{"id", "big"}, {"sql", "-- keep the large ones\nSELECT * FROM orders_in WHERE amount >= 10 -- not 5;\n;"}},
         // An id that needs quoting is a name, never SQL text.
         {{"id", "by \"city\"; DROP TABLE big"},
          {"sql", "SELECT b.order_id, p.city FROM big b JOIN people p ON b.customer_id = p.id"}},
         {{"id", "renamed"},
          {"kind", "transform"},
          {"column_map", Json::array({{{"src", "order_id"}, {"tgt", "oid"}},
                                      {{"src", "amount"}, {"tgt", "twice"}, {"expr", "amount * 2"}}})}},
         {{"id", "export"},
          {"sink_uri", joined},
          {"sql", "COPY (SELECT * FROM \"by \"\"city\"\"; DROP TABLE big\" ORDER BY order_id) TO '" + joined +
                      "' (FORMAT parquet)"}}});
    const Json edges = Json::array({{{"from", "orders_in"}, {"to", "big"}},
                                    {{"from", "big"}, {"to", "renamed"}},
                                    {{"from", "big"}, {"to", "by \"city\"; DROP TABLE big"}},
                                    {{"from", "people"}, {"to", "by \"city\"; DROP TABLE big"}},
                                    {{"from", "by \"city\"; DROP TABLE big"}, {"to", "export"}}});
    save("p1", {{"version", 2}, {"nodes", nodes}, {"edges", edges}});
    const Json outcome = submit("p1");
    const auto lines = messages(outcome["run_id"]);
    ASSERT_EQ(outcome["status"], "succeeded") << Json(lines).dump();
    for (const char* line : {"Step orders_in: ok (reads orders)", "Step people: ok (reads customers)", "Step big: ok (3 rows)",
                             "Step by \"city\"; DROP TABLE big: ok (3 rows)"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << " in " << Json(lines).dump();
    EXPECT_EQ(read_back("SELECT * FROM read_parquet('" + joined + "')").to_json()["rows"],
              Json::parse(R"([[10,"Oslo"],[12,"Oslo"],[13,"Oslo"]])"));
    const auto logs = memory::list_pipeline_run_logs(*kb_, outcome["run_id"], 100);
    const auto columns_of = [&](const std::string& message) {
        const auto line = std::find_if(logs.begin(), logs.end(), [&](const auto& l) { return l.message == message; });
        return line == logs.end() ? Json() : Json::parse(line->detail_json)["columns"];
    };
    EXPECT_EQ(columns_of("Step big: ok (3 rows)"), Json::parse(R"(["order_id","customer_id","amount"])"));
    // A transform's column mapping reads its upstream step by id too.
    EXPECT_EQ(columns_of("Step renamed: ok (3 rows)"), Json::parse(R"(["oid","twice"])"));
}

TEST_F(FolderRunTest, EveryFormOfSingleQueryRunsAndIsReadableByItsId) {
    struct Case {
        const char* sql;
        std::uint64_t rows;
    } cases[] = {
        {"VALUES (1), (2)", 2},
        {"FROM orders", 4},
        {"WITH x AS (SELECT 1 AS a) SELECT * FROM x", 1},
        {"SELECT 1 AS a, 2 AS a", 1},
        {"PIVOT orders ON customer_id IN (1, 2, 3) USING sum(amount) GROUP BY order_id", 4},
        {"DESCRIBE orders", 3},
        {"SUMMARIZE orders", 3},
        {"SELECT * FROM orders ORDER BY amount DESC LIMIT 2", 2},
    };
    for (const auto& c : cases) {
        save("p1", {{"version", 2},
                    {"nodes", Json::array({{{"id", "q"}, {"sql", c.sql}}, {{"id", "n"}, {"sql", "SELECT * FROM q"}}})},
                    {"edges", Json::array({{{"from", "q"}, {"to", "n"}}})}});
        const Json outcome = submit("p1");
        const auto lines = messages(outcome["run_id"]);
        EXPECT_EQ(outcome["status"], "succeeded") << c.sql << ": " << Json(lines).dump();
        const std::string done = "Step n: ok (" + std::to_string(c.rows) + " rows)";
        EXPECT_NE(std::find(lines.begin(), lines.end(), done), lines.end()) << c.sql << ": " << Json(lines).dump();
    }
}

TEST_F(FolderRunTest, StatementsThatReachOutsideAndWritesOutsideTheRunFolderAreRefused) {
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

// A step's own reads of files get the checks the folder's mount gives them, a file an earlier
// statement of the step wrote too: DuckDB's readers recurse with the nesting they detect.
TEST_F(FolderRunTest, AStepsOwnFileReadsAreCheckedAsTheMountChecksTheFiles) {
    std::string deep = "{\"a\":";
    for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
    deep += "1" + std::string(100001, '}') + "\n";
    std::ofstream(data() / "deep.json") << deep;
    std::ofstream(data() / "deep.data") << deep;
    const std::string made = (out() / "made.json").string();
    const std::string folder = data().string();
    struct Case {
        const char* label;
        std::string sql;
        std::string sink;
    } cases[] = {
        {"a folder file", "SELECT count(*) FROM read_json('" + (data() / "deep.json").string() + "', maximum_depth = 1)", ""},
        // 20,000 levels of arrays: past the bound, not yet what ends a thread.
        {"a file the step wrote", "COPY (SELECT json('" + std::string(20000, '[') + std::string(20000, ']') + "') AS a) TO '" +
                                      made + "' (FORMAT json); SELECT count(*) FROM read_json('" + made + "')",
         made},
        // Statements without a syntax tree are read token by token, as DuckDB reads them.
        {"an escaped quote before the read",
         "CREATE TABLE x AS SELECT E'\\'' AS q, count(*) FROM read_json('" + folder + "/deep.json')", ""},
        {"a path continued on the next line", "CREATE TABLE x AS SELECT count(*) FROM read_json('" + folder + "/'\n'deep.json')",
         ""},
        {"COPY FROM read by its FORMAT", "CREATE TABLE j (a JSON); COPY j FROM '" + folder + "/deep.data' (FORMAT json)", ""},
    };
    for (const auto& c : cases) {
        Json node = {{"id", "a"}, {"sql", c.sql}};
        if (!c.sink.empty()) node["sink_uri"] = c.sink;
        save("p1", spec_of(Json::array({node})));
        const Json outcome = submit("p1");
        EXPECT_EQ(outcome["status"], "failed") << c.label;
        const auto lines = messages(outcome["run_id"]);
        const bool found = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find("Refused to read") != std::string::npos && line.find("JSON nests deeper than") != std::string::npos;
        });
        EXPECT_TRUE(found) << c.label << ": " << Json(lines).dump();
    }
}

// A folder file changed since the mount is checked again before a run reads it through the
// folder's table, as a query of the folder's own would be.
TEST_F(FolderRunTest, AFolderFileChangedSinceTheMountIsCheckedBeforeARunReadsItsTable) {
    std::ofstream(data() / "events.json") << "{\"a\": 1}\n";
    auto engine = std::make_shared<LocalFileEngine>(data());
    engine->discover_and_load_files();
    runtime_->app->active_engine->set(engine);
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
    deep += "1" + std::string(100000, '}') + "\n";
    std::ofstream(data() / "events.json") << deep;
    save("p1", spec_of(Json::array({Json{{"id", "a"}, {"sql", "SELECT count(*) AS n FROM events"}}})));
    const Json outcome = submit("p1");
    EXPECT_EQ(outcome["status"], "failed");
    const auto lines = messages(outcome["run_id"]);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("changed since it was loaded") != std::string::npos &&
               line.find("JSON nests deeper than") != std::string::npos;
    })) << Json(lines).dump();

    // Changed while a run reads it, the file is checked again before the run's next statement:
    // mended, its new rows are read; refused, the statement fails with the reason.
    std::ofstream(data() / "events.json") << "{\"a\": 1}\n";
    const runs::RunSession session(engine, {});
    EXPECT_EQ(session.execute_query("SELECT count(*) FROM events").rows, Json::parse("[[1]]"));
    std::ofstream(data() / "events.json") << "{\"a\": 1}\n{\"a\": 2}\n";
    EXPECT_EQ(session.execute_query("SELECT count(*) FROM events").rows, Json::parse("[[2]]"));
    std::ofstream(data() / "events.json") << deep;
    try {
        session.execute_query("SELECT count(*) FROM events");
        ADD_FAILURE() << "the changed file was read";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot be read again"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("JSON nests deeper than"), std::string::npos) << e.what();
    }
}

// A file of the active folder that no table reads (a live log beside the tables) may change while
// a pipeline runs: the run compares only the files behind its folder tables.
TEST_F(FolderRunTest, AFolderFileNoTableReadsMayChangeWhileARunGoesOn) {
    std::ofstream(data() / "service.log") << "started\n";
    auto engine = std::make_shared<LocalFileEngine>(data());
    engine->discover_and_load_files();
    const runs::RunSession session(engine, {});
    EXPECT_EQ(session.execute_query("SELECT count(*) FROM customers").rows, Json::parse("[[3]]"));
    std::ofstream(data() / "service.log", std::ios::app) << "a line\n";
    EXPECT_EQ(session.execute_query("SELECT count(*) FROM customers").rows, Json::parse("[[3]]"));
    EXPECT_EQ(session.run_step("next", "SELECT * FROM orders").row_count, 4u);
}

// A file a step writes into a sink folder is checked when a later step may read it, through a
// table macro or a view an earlier step made as much as by its own path.
TEST_F(FolderRunTest, AFileAnEarlierStepWroteIsCheckedWhenALaterStepReadsIt) {
    const std::string made = (out() / "made.json").string();
    const std::string deep = "COPY (SELECT json('" + std::string(20000, '[') + std::string(20000, ']') +
                             "') AS a) TO '" + made + "' (FORMAT json)";
    struct Case {
        const char* label;
        std::string define;  // the step that makes the reader, while the file is still plain
        std::string read;    // the step after the one that writes the file
    } cases[] = {
        {"a table macro", "CREATE MACRO made_rows() AS TABLE SELECT * FROM read_json('" + made + "')",
         "SELECT count(*) FROM made_rows()"},
        {"a view", "CREATE TEMP VIEW made_view AS SELECT * FROM read_json('" + made + "')",
         "SELECT count(*) FROM made_view"},
        {"a prepared statement", "PREPARE made_count AS SELECT count(*) FROM read_json('" + made + "')",
         "EXECUTE made_count"},
        {"its own path", "SELECT 1", "SELECT count(*) FROM read_json('" + made + "')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::ofstream(made) << "{\"a\": 1}\n";
        const Json nodes = Json::array({{{"id", "define"}, {"sql", c.define}},
                                        {{"id", "write"}, {"sink_uri", made}, {"sql", deep}},
                                        {{"id", "read"}, {"sql", c.read}}});
        const Json edges = Json::array({{{"from", "define"}, {"to", "write"}}, {{"from", "write"}, {"to", "read"}}});
        save("p1", {{"version", 2}, {"nodes", nodes}, {"edges", edges}});
        const Json outcome = submit("p1");
        const auto lines = messages(outcome["run_id"]);
        EXPECT_EQ(outcome["status"], "failed") << Json(lines).dump();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("Step read: failed") && line.find("Refused to read") != std::string::npos &&
                   line.find("JSON nests deeper than") != std::string::npos;
        })) << Json(lines).dump();
    }
}


// A finished session is closed (its private folder with it) at once when it holds little, and
// behind the caller when it holds more, before the wait for released sessions returns.
TEST(RunSessionRelease, SmallSessionsCloseAtOnceLargeOnesBeforeTheWaitReturns) {
    auto small = std::make_shared<runs::RunSession>(nullptr, std::vector<fs::path>{});
    small->execute_query("CREATE TABLE t AS SELECT 1 AS x");
    const fs::path small_folder = small->private_folder();
    ASSERT_TRUE(fs::exists(small_folder));
    runs::release_run_session(std::move(small));
    EXPECT_FALSE(fs::exists(small_folder));

    auto large = std::make_shared<runs::RunSession>(nullptr, std::vector<fs::path>{});
    large->execute_query("CREATE TABLE t AS SELECT i, 'row ' || i AS s FROM range(3000000) r(i)");
    EXPECT_GT(large->held_bytes(), runs::kCloseInlineBytes);
    const fs::path large_folder = large->private_folder();
    runs::release_run_session(std::move(large));
    runs::wait_for_released_run_sessions();
    EXPECT_FALSE(fs::exists(large_folder));
}

// A session whose query was interrupted runs nothing more on its connection, where DuckDB's
// workers may still be ending that query; what it holds is still measured, for its release.
TEST(RunSessionInterrupt, AnInterruptedSessionRefusesFurtherQueriesAndIsStillMeasured) {
    auto session = std::make_shared<runs::RunSession>(nullptr, std::vector<fs::path>{});
    session->execute_query("CREATE TABLE t AS SELECT i FROM range(1000) r(i)");
    CancelToken cancel;
    std::thread canceller([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel.cancel();
    });
    EXPECT_THROW(session->execute_query("SELECT count(*) FROM range(1000000) a, range(1000000) b WHERE a.range + b.range = 7",
                                        cancel),
                 QueryCancelled);
    canceller.join();
    EXPECT_THROW(session->execute_query("SELECT count(*) FROM t"), QueryCancelled);
    EXPECT_THROW(session->run_step("next", "SELECT * FROM t"), QueryCancelled);
    EXPECT_GT(session->held_bytes(), 0u);
    runs::release_run_session(std::move(session));
    runs::wait_for_released_run_sessions();
}

// In the child: a text of two statements whose last answers `input` rows, read by the session's
// roads that keep only some of it, and what each gives.
TEST(RunSessionStep, ManyStatementsInABoundedChild) {
    const auto input = bounded_child_input();
    if (!input) GTEST_SKIP() << "runs in the child of RunSessionStep.ManyStatementsHoldOnlyWhatTheirReaderKeeps";
    const runs::RunSession session(nullptr, {});
    const std::string sql = "CREATE OR REPLACE TABLE t AS SELECT 1 AS x; "
                            "SELECT i, 'a fairly long text that fills the row ' || i AS note FROM range(" +
                            *input + ") r(i)";
    const runs::StepResult step = session.run_step("wide", sql);
    const RowCount counted = session.count_query_rows(sql);
    const QueryResult first = session.execute_query_limited(sql, 2);
    answer_bounded_child(std::to_string(step.row_count) + " rows of " + Json(step.columns).dump() + "; " +
                         std::to_string(counted.rows) + " from " + Json(*counted.first_row).dump() + "; " +
                         Json(first.rows).dump());
}

// A step of several statements reports its last statement's row count and columns, a count gives
// the first row too, and a read of the first rows fetches no more: three million rows, which held
// as values would take some 400 MB, are read in a child whose address space has 128 MiB above what
// a small answer needs.
TEST(RunSessionStep, ManyStatementsHoldOnlyWhatTheirReaderKeeps) {
    EXPECT_EQ(run_with_headroom("RunSessionStep.ManyStatementsInABoundedChild", "10", "3000000", 128ull << 20),
              R"(3000000 rows of ["i","note"]; 3000000 from [0,"a fairly long text that fills the row 0"]; )"
              R"([[0,"a fairly long text that fills the row 0"],[1,"a fairly long text that fills the row 1"]])");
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
        {"COPY t\fTO\t/* a /* nested */ one */\r\n-- line\n'/w'", "/w"},
        // Read as DuckDB reads it: an escaped quote, a string continued on the next line.
        {"COPY t TO E'/a\\'b.csv'", "/a'b.csv"},
        {"COPY t TO '/a'\n'.csv'", "/a.csv"},
    };
    for (const auto& c : cases) EXPECT_EQ(runs::copy_target(c.sql), c.target) << c.sql;
    EXPECT_THROW(runs::copy_target("COPY t TO getenv('HOME')"), Error);
    EXPECT_THROW(runs::copy_target("COPY t TO /* never closed '/x'"), Error);
}

}  // namespace
}  // namespace varnoth::testing
