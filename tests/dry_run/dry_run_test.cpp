// dry_run_sql through the dispatcher: the choice by engine kind, the BigQuery estimate and the
// soft warnings.
#include "app_fixture.hpp"

namespace varnoth::testing {
namespace {

// Valid SQL that earns a soft warning, which makes it visible whether warnings were added to an
// answer.
constexpr const char* kCrossJoin = "SELECT a.x FROM a CROSS JOIN b";


class DryRunTest : public AppBigQueryTest {
protected:
    // The default schema is an empty object, for cases in which the schema plays no part.
    Json run(const std::string& sql, const std::string& schema = "{}") const {
        return ok("dry_run_sql", {{"sql", sql}, {"schema", schema}});
    }
    // Both steps are needed: the kind selects the BigQuery path and the parameters make it usable.
    // With the kind alone the answer is "bigquery_unconfigured".
    void configure_batch() const {
        runtime->app->bigquery_batch->set(BigQueryBatchParams{"proj", "sales", key()});
        activate("bigquery");
    }
};

TEST_F(DryRunTest, EveryKindWithoutADryRunAnswersNotChecked) {
    // A status text is no pass: ok false, and no soft warnings as if the SQL had been looked at.
    EXPECT_EQ(run(kCrossJoin).dump(),
              R"j({"ok":false,"error":"not checked: no dry run was made (unknown_no_dryrun)","estimated_bytes":null,)j"
              R"("estimated_rows":null,"cost_usd_proxy":null,"engine":"unknown_no_dryrun"})");
    // Kinds are matched by exact case: "BIGQUERY" is treated as an unfamiliar kind, not as
    // BigQuery without parameters.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"trino", "trino_explain_skipped"},     {"postgresql", "postgresql_explain_skipped"},
        {"redshift", "redshift_explain_skipped"}, {"mongodb", "mongodb_no_dryrun"},
        {"local_stub", "local_stub_no_dryrun"}, {"BIGQUERY", "BIGQUERY_no_dryrun"},
        {"bigquery", "bigquery_unconfigured"},
    };
    for (const auto& [kind, engine] : cases) {
        activate(kind);
        Json r = run("SELECT 1");
        EXPECT_EQ(r["engine"], engine) << kind;
        EXPECT_EQ(r["ok"], false) << kind;
        EXPECT_EQ(r["error"], "not checked: no dry run was made (" + engine + ")") << kind;
    }
    // Even the two BigQuery spellings sent nothing to the fake.
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(DryRunTest, SoftWarningsRideOnSuccessfulDryRunsOnly) {
    activate("local_filesystem");
    Json r = run(kCrossJoin);
    EXPECT_EQ(r["ok"], true);
    // The warning travels in the error field while ok stays true, so a caller must read ok to tell
    // a warning from a failure.
    EXPECT_EQ(r["error"],
              "[soft] SQL block 1: explicit CROSS JOIN detected. Verify this is intentional — it produces a Cartesian "
              "product.");

    r = run("SELECT * FROM a JOIN b ON a.id = b.id CROSS JOIN c");
    EXPECT_TRUE(r["error"].get<std::string>().starts_with("[soft] SQL block 1: 'SELECT *' with JOIN"));
    // Several warnings are joined by "; " behind a single "[soft]" mark.
    EXPECT_NE(r["error"].get<std::string>().find("; SQL block 1: explicit CROSS JOIN"), std::string::npos);

    r = run(std::string(kCrossJoin) + "; SELECT 2");
    EXPECT_EQ(r["ok"], false);
    // The cross join would earn a warning, but a failed check reports only its own error.
    EXPECT_EQ(r["error"], "Only a single SQL statement is allowed");
}

TEST_F(DryRunTest, LocalEnginesValidateTheSyntaxTree) {
    struct Case {
        std::string kind, sql, schema;
        bool ok;
        std::string error;
    };
    // Trailing semicolons do not count as extra statements, and a CTE is accepted as a read. A
    // write, a second statement or a file-reading function is refused.
    const std::vector<Case> cases = {
        {"local_filesystem", "SELECT 1;;", "{}", true, ""},
        {"filesystem_local", "WITH t AS (SELECT 1 AS x) SELECT x FROM t;", "{}", true, ""},
        {"cloud_storage_engine", "DELETE FROM t", "{}", false, "Only read-only SELECT/CTE queries are allowed"},
        {"local_filesystem", "SELECT 1; SELECT 2", "{}", false, "Only a single SQL statement is allowed"},
        // The engine is the embedded one: a schema naming MongoDB does not skip the parse.
        {"local_filesystem", "DELETE FROM t", R"({"tables":[],"engine_kind":"MongoDB"})", false,
         "Only read-only SELECT/CTE queries are allowed"},
        {"local_filesystem", "SELECT * FROM read_text('/etc/passwd')", R"({"engine_kind":"mongodb"})", false,
         "Function read_text is not allowed in generated SQL: queries may read only the tables of the connected source"},
    };
    for (const auto& c : cases) {
        activate(c.kind);
        Json r = run(c.sql, c.schema);
        // Every kind in the table reports the same engine name, because one embedded engine does
        // the checking.
        EXPECT_EQ(r["engine"], "duckdb") << c.sql;
        EXPECT_EQ(r["ok"], c.ok) << c.sql;
        // An empty expected text stands for a JSON null, the value of error when there is nothing
        // to report.
        EXPECT_EQ(r["error"], c.error.empty() ? Json(nullptr) : Json(c.error)) << c.sql;
        EXPECT_EQ(r["estimated_bytes"], nullptr);
    }
    activate("local_filesystem");
    // Only the prefix is compared, as the rest is the parser's own wording.
    EXPECT_TRUE(run("SELEC 1")["error"].get<std::string>().starts_with("SQL syntax error: "));
}

TEST_F(DryRunTest, BigQueryEstimatesBytesAndCost) {
    configure_batch();
    // This is 2^40 bytes, one TiB, and gives a cost of 5.0, so the proxy rises by 5 per TiB.
    fake.set_dry_run_answer({200, R"({"statistics":{"totalBytesProcessed":"1099511627776"}})"});
    EXPECT_EQ(run("SELECT 1").dump(),
              R"({"ok":true,"error":null,"estimated_bytes":1099511627776,"estimated_rows":null,"cost_usd_proxy":5.0,)"
              R"("engine":"bigquery"})");
    fake.set_dry_run_answer({200, R"({"statistics":{"totalBytesProcessed":"10737418240"}})"});
    // 10 GiB is 10/1024 of a TiB, and 10/1024 * 5 = 0.048828125. The value is exact in binary, so
    // plain equality works.
    EXPECT_EQ(run("SELECT 1")["cost_usd_proxy"].get<double>(), 0.048828125);
    auto body = nlohmann::json::parse(fake.requests_to("jobs").back().body);
    // The configured dataset is sent as the default, which lets unqualified table names resolve.
    EXPECT_EQ(body["configuration"]["query"]["defaultDataset"]["datasetId"], "sales");

    // An unreadable success answer is a failed dry run, not a free one.
    fake.set_dry_run_answer({200, "<html>maintenance</html>"});
    Json r = run("SELECT 1");
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["engine"], "bigquery");
    // The cost stays null; a zero would read as a query that costs nothing.
    EXPECT_EQ(r["cost_usd_proxy"], nullptr);
    EXPECT_TRUE(r["error"].get<std::string>().starts_with("BigQuery dry-run: success response failed to parse"));

    fake.set_dry_run_answer({400, R"({"error":{"code":400,"message":"Unrecognized name: nope"}})"});
    r = run(kCrossJoin);
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["error"], "Unrecognized name: nope") << "a refused dry run gets no soft warnings";

    // Replaces the stored parameters directly, so the broken key is first noticed by the dry run,
    // which answers with ok false instead of failing the command.
    runtime->app->bigquery_batch->set(BigQueryBatchParams{"proj", "sales", "{broken"});
    r = run("SELECT 1");
    EXPECT_EQ(r["ok"], false);
    EXPECT_TRUE(r["error"].get<std::string>().starts_with("Bad service account key: "));
}

}  // namespace
}  // namespace varnoth::testing
