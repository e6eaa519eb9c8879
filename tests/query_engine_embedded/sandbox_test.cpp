// What SQL sent to an embedded engine can and cannot reach: the engine's folder is readable,
// nothing else is, and nothing can be written, attached, loaded or reconfigured.
#include "embedded_fixtures.hpp"
#include "query_engine/embedded/local_file_engine.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace varnoth {
namespace {

using testing::TempFolder;
using testing::write_text;

struct Refused {
    std::string sql;
    const char* error_part;  // a piece of the expected error text
};

class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        write_text(folder / "t.csv", "a,b\n1,x\n");
        write_text(outside / "secret.csv", "s\nhidden\n");
        // A look-alike folder whose name starts with the engine folder's name.
        std::filesystem::create_directory(folder.path().string() + "2");
        write_text(folder.path().string() + "2/x.csv", "a\n1\n");
    }
    void TearDown() override { std::filesystem::remove_all(folder.path().string() + "2"); }

    std::vector<Refused> refused_statements() const {
        const std::string secret = (outside / "secret.csv").string();
        const std::string lookalike = folder.path().string() + "2/x.csv";
        return {
        {"SELECT * FROM read_text('/etc/passwd')", "Permission Error"},
        {"SELECT * FROM read_csv('" + secret + "')", "Permission Error"},
        {"SELECT * FROM read_csv('" + folder.path().string() + "/../" + outside.path().filename().string() +
             "/secret.csv')",
         "Permission Error"},
        {"SELECT * FROM read_csv('" + lookalike + "')", "Permission Error"},
        {"SELECT * FROM glob('/etc/*')", "Permission Error"},
        {"COPY (SELECT 1) TO '" + (outside / "out.csv").string() + "'", "Permission Error"},
        {"COPY (SELECT 1) TO '" + (folder / "out.csv").string() + "'", "COPY"},  // even inside the folder
        {"EXPLAIN ANALYZE COPY (SELECT 1) TO '" + (folder / "out2.csv").string() + "'", "EXPLAIN ANALYZE"},
        {"EXPLAIN (ANALYZE) COPY (SELECT 1) TO '" + (folder / "out3.csv").string() + "'", "EXPLAIN ANALYZE"},
        {"ATTACH '" + (folder / "x.duckdb").string() + "' AS x", "ATTACH"},
        {"INSTALL httpfs", "INSTALL/LOAD"},
        {"LOAD httpfs", "INSTALL/LOAD"},
        {"SET enable_external_access = true", "SET"},
        {"SET allowed_directories = ['/']", "SET"},
        {"CREATE TABLE x AS SELECT 1", "CREATE"},
        {"SELECT 1; DROP VIEW t", "DROP"},
        // What has no syntax tree to check is refused before it is prepared, by its kind.
        {"PRAGMA show_tables", "PRAGMA statements are not allowed"},
        // A read that stores the rows it rejects makes a table, which would hide the view t.
        {"SELECT * FROM read_csv('" + (folder / "t.csv").string() + "', store_rejects = true, rejects_table = 't')",
         "stores the rows it rejects"},
        {"SELECT * FROM read_csv('" + (folder / "t.csv").string() + "', rejects_scan = 't')", "stores the rows it rejects"},
        {"SELECT * FROM query('FROM read_csv_auto(''" + (folder / "t.csv").string() + "'', store_rejects = 1)')",
         "stores the rows it rejects"},
        {"CALL pragma_version()", "CALL statements are not allowed"},
        {"IMPORT DATABASE '" + folder.path().string() + "'", "IMPORT statements are not allowed"},
        {"EXPLAIN COPY (SELECT 1) TO '" + (folder / "out4.csv").string() + "'", "EXPLAIN of a non-query"},
        {"SELECT 1; EXPLAIN SELECT 1", "EXPLAIN (among several)"},
        {"PIVOT t ON a USING count(*)", "cannot be read into DuckDB's syntax tree before it runs"},
        // A query that would write log files into the folder.
        {"SELECT * FROM enable_logging(storage := 'file', storage_path := '" + (folder / "logs").string() + "')",
         "enable_logging is not run here"},
        };
    }
    // Nothing the refused statements could have written exists.
    void expect_nothing_written() const {
        for (const char* name : {"out.csv", "out2.csv", "out3.csv", "out4.csv", "x.duckdb", "logs"})
            EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
        EXPECT_FALSE(std::filesystem::exists(outside / "out.csv"));
    }

    TempFolder folder, outside;
};

TEST_F(SandboxTest, TheEnginesOwnFilesAreReadableAndEverythingElseIsRefused) {
    LocalFileEngine engine(folder.path());
    ASSERT_EQ(engine.discover_and_load_files(), std::vector<std::string>{"t"});
    const std::string inside = (folder / "t.csv").string();

    EXPECT_EQ(engine.execute_query("SELECT b FROM t").rows.at(0).at(0), "x");
    EXPECT_EQ(engine.execute_query("SELECT count(*) FROM read_csv('" + inside + "')").rows.at(0).at(0), 1);

    for (const auto& r : refused_statements()) {
        try {
            engine.execute_query(r.sql);
            ADD_FAILURE() << "ran: " << r.sql;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(r.error_part), std::string::npos) << r.sql << "\n" << e.what();
        }
    }
    expect_nothing_written();
    // The statement that was refused second in "SELECT 1; DROP VIEW t" did not run either.
    EXPECT_EQ(engine.execute_query("SELECT count(*) FROM t").rows.at(0).at(0), 1);
}

// A row cap runs a single query from its text with the limit around it: nothing but a query may
// take that road, and text that is not valid SQL alone stays an error.
TEST_F(SandboxTest, CappedQueriesAreRefusedAlike) {
    LocalFileEngine engine(folder.path());
    engine.discover_and_load_files();
    std::vector<Refused> refused = refused_statements();
    refused.push_back({"SELECT 1) UNION (SELECT 2", "Parser Error"});
    refused.push_back({"SELECT 1) LIMIT 1; DROP VIEW t; (SELECT 2", "Parser Error"});
    refused.push_back({"SELECT 1 LIMIT 1) UNION (SELECT 2 LIMIT 1", "Parser Error"});
    for (const auto& r : refused) {
        try {
            engine.execute_query_text(r.sql, 100);
            ADD_FAILURE() << "ran: " << r.sql;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(r.error_part), std::string::npos) << r.sql << "\n" << e.what();
        }
    }
    expect_nothing_written();
    EXPECT_EQ(engine.execute_query_text("SELECT count(*) AS n FROM t", 100).rows, "[1]");
    // A query with a LIMIT of its own keeps it, and the cap still holds.
    EXPECT_EQ(engine.execute_query_text("SELECT i FROM range(50) t(i) ORDER BY i DESC LIMIT 30 OFFSET 5;", 3).rows,
              "[44],[43],[42]");
    EXPECT_EQ(engine.execute_query_text("SELECT i FROM range(50) t(i) ORDER BY i LIMIT 2 -- two", 3).rows, "[0],[1]");
}

// Reading an answer column by column streams it on a road of its own, behind the same gate.
TEST_F(SandboxTest, ColumnVisitsAreRefusedAlike) {
    LocalFileEngine engine(folder.path());
    engine.discover_and_load_files();
    struct Ignore final : ColumnVisitor {
        void begin(const std::vector<std::string>&, uint64_t) override {}
        void begin_column(size_t) override {}
        void null() override {}
        void text(std::string_view) override {}
        void value(const Json&) override {}
    } ignore;
    for (const auto& r : refused_statements()) {
        try {
            engine.visit_query_columns(r.sql, 100, ignore);
            ADD_FAILURE() << "ran: " << r.sql;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(r.error_part), std::string::npos) << r.sql << "\n" << e.what();
        }
    }
    expect_nothing_written();
}

TEST_F(SandboxTest, QueriesAndNonAnalysingExplainRun) {
    LocalFileEngine engine(folder.path());
    engine.discover_and_load_files();
    EXPECT_EQ(engine.execute_query("SELECT 1 AS one; SELECT 2 AS two").columns, std::vector<std::string>{"two"});
    EXPECT_NO_THROW(engine.execute_query("EXPLAIN SELECT * FROM t"));
    EXPECT_NO_THROW(engine.execute_query("EXPLAIN ANALYZE SELECT * FROM t"));
    EXPECT_NO_THROW(engine.execute_query("EXPLAIN (FORMAT json) SELECT * FROM t"));
    EXPECT_NO_THROW(engine.execute_query("EXPLAIN /* a */ ANALYZE -- b\n SELECT * FROM t"));
    EXPECT_NO_THROW(engine.execute_query("DESCRIBE t"));
    EXPECT_NO_THROW(engine.execute_query("SUMMARIZE t"));
    EXPECT_NO_THROW(engine.execute_query("SHOW TABLES"));
    EXPECT_EQ(engine.execute_query("PIVOT t ON a IN (1) USING count(*)").rows, (std::vector<Row>{{"x", 1}}));
    EXPECT_EQ(engine.execute_query("SELECT current_setting('autoinstall_known_extensions')").rows[0][0], false);
}

TEST_F(SandboxTest, ALinkInsideTheFolderToAFileOutsideIsNotLoaded) {
    std::filesystem::create_symlink(outside / "secret.csv", folder / "link.csv");
    std::filesystem::create_symlink(folder / "t.csv", folder / "alias.csv");
    LocalFileEngine engine(folder.path());
    ::testing::internal::CaptureStdout();
    auto tables = engine.discover_and_load_files();
    std::string out = ::testing::internal::GetCapturedStdout();
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(tables, (std::vector<std::string>{"alias", "t"}));
    EXPECT_NE(out.find("Failed to load file \"" + (folder / "link.csv").string() + "\""), std::string::npos) << out;
}

TEST(EmbeddedCancel, ALongQueryIsInterruptedAndTheEngineStaysUsable) {
    TempFolder folder;
    LocalFileEngine engine(folder.path());
    CancelToken token;
    std::chrono::steady_clock::time_point cancelled_at;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancelled_at = std::chrono::steady_clock::now();
        token.cancel();
    });
    EXPECT_THROW(engine.execute_query("SELECT count(*) FROM range(100000000000) a", token), QueryCancelled);
    auto stopped_at = std::chrono::steady_clock::now();
    canceller.join();
    // Counted from the cancel, as the canceller's own sleep may overrun on a loaded machine. The
    // query alone would run for minutes; the bound is for a slow machine.
    EXPECT_LT(stopped_at - cancelled_at, std::chrono::seconds(3));
    EXPECT_EQ(engine.execute_query("SELECT 1").rows[0][0], 1);

    CancelToken already;
    already.cancel();
    EXPECT_THROW(engine.execute_query("SELECT 1", already), QueryCancelled);
}

// A capped query runs from its text: a cancel landing anywhere around its start (while the long
// text is parsed and bound, or once it runs) stops it, and the connection goes on serving.
// Uninterrupted, the query runs for many seconds.
TEST(EmbeddedCancel, ACancelRacingTheStartOfACappedQueryIsNotLost) {
    TempFolder folder;
    LocalFileEngine engine(folder.path());
    std::string slow = "SELECT count(*) FROM range(20000000) t(i) WHERE true";
    for (int i = 0; i < 3000; ++i) slow += " AND i <> " + std::to_string(-1 - i);
    for (int delay_us : {0, 100, 500, 1000, 2000, 4000, 8000, 16000}) {
        CancelToken token;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
            token.cancel();
        });
        EXPECT_THROW(engine.execute_query_text(slow, 10, token), QueryCancelled) << delay_us;
        canceller.join();
        EXPECT_EQ(engine.execute_query_text("SELECT 1 AS one", 10).rows, "[1]");
    }
}

TEST(EmbeddedConcurrency, TwoQueriesOnOneEngineBothComplete) {
    TempFolder folder;
    LocalFileEngine engine(folder.path());
    QueryResult a, b;
    std::thread first([&] { a = engine.execute_query("SELECT sum(i) FROM range(30000000) t(i)"); });
    std::thread second([&] { b = engine.execute_query("SELECT count(*) FROM range(20000000) t(i)"); });
    first.join();
    second.join();
    EXPECT_EQ(a.rows.at(0).at(0), "449999985000000");  // HUGEINT sum: exact text
    EXPECT_EQ(b.rows.at(0).at(0), 20000000);
}

// A process under a memory cap of its own (the fuzz targets) keeps the engine below it; a value
// the engine refuses fails the session instead of being ignored.
TEST(EmbeddedLimits, TheEnvironmentSetsTheEnginesMemoryAndThreads) {
    struct Unset {
        ~Unset() {
            unsetenv("VARNOTH_EMBEDDED_MEMORY_LIMIT");
            unsetenv("VARNOTH_EMBEDDED_THREADS");
        }
    } unset;
    setenv("VARNOTH_EMBEDDED_MEMORY_LIMIT", "300MB", 1);
    setenv("VARNOTH_EMBEDDED_THREADS", "3", 1);
    embedded::EmbeddedSession session;
    const QueryResult r = session.execute_query(
        "SELECT current_setting('memory_limit'), current_setting('threads')");
    EXPECT_EQ(r.rows.at(0).at(0), "286.1 MiB");
    EXPECT_EQ(r.rows.at(0).at(1), 3);
    setenv("VARNOTH_EMBEDDED_THREADS", "many", 1);
    EXPECT_THROW(embedded::EmbeddedSession(), Error);
}

// The session's settings hold on the connections queries run on, not only on the one that set
// them: a Parquet footer is read once, not at every bind.
TEST(EmbeddedSettings, QueryConnectionsKeepParquetFootersBetweenQueries) {
    embedded::EmbeddedSession session;
    EXPECT_EQ(session.execute_query("SELECT current_setting('parquet_metadata_cache')").rows.at(0).at(0), true);
}

}  // namespace
}  // namespace varnoth
