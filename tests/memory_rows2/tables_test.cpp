// The statements of the catalog, lineage, pipeline, run-target, governance, dashboard and
// contract tables, run on a real SQLite file: repeatable, seeded as stated, the lineage table
// accepting pipeline-step rows, log lines numbered without collisions, and every record's
// fields present as columns of its table.
#include "memory/temp_dir.hpp"
#include "query_engine/kinds.hpp"
#include "zolan_desktop/memory/connection.hpp"
#include "zolan_desktop/memory/row_record.hpp"
#include "zolan_desktop/memory/rows/catalog_rows.hpp"
#include "zolan_desktop/memory/rows/column_lineage_rows.hpp"
#include "zolan_desktop/memory/rows/contract_monitor_rows.hpp"
#include "zolan_desktop/memory/rows/dashboard_rows.hpp"
#include "zolan_desktop/memory/rows/governance_rows.hpp"
#include "zolan_desktop/memory/rows/pipeline_run_rows.hpp"
#include "zolan_desktop/memory/rows/pipeline_spec_rows.hpp"
#include "zolan_desktop/memory/rows/run_target_rows.hpp"
#include "zolan_desktop/memory/schema/ddl.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace varnoth::memory {
namespace {

using ::testing::HasSubstr;

// Each span views statements held behind the ddl functions, and nothing is copied. The list fixes
// the order in which create_all runs the families. A family left out here has its tables missing
// from every test of the fixture, and the table count of 39 then fails.
std::vector<std::span<const ddl::Statement>> families() {
    return {ddl::catalog(),      ddl::column_lineage(), ddl::pipeline_specs(), ddl::pipeline_runs(),
            ddl::dry_run_and_run_targets(), ddl::governance(), ddl::dashboards(), ddl::contracts_monitors()};
}

// substr clamps the length to what the string holds, so a name shorter than the prefix compares
// unequal instead of reading past its end.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Every create, index, trigger and seed of these families, in family order (the upgrade-only
// statements are left to the tests that need them).
void create_all(Connection& conn) {
    // The filter goes by name prefix alone: a new upgrade statement under some other prefix would
    // run here on every call. The skipped ones are fetched one at a time through ddl::statement by
    // the rebuild test.
    for (auto family : families())
        for (const ddl::Statement& s : family)
            if (!starts_with(s.name, "rebuild:") && !starts_with(s.name, "check:")) conn.exec(s.sql);
}

std::string schema_dump(Connection& conn) {
    // sqlite_master keeps the CREATE text of tables, indexes, triggers and views, so comparing two
    // dumps catches a changed definition as well as an added or dropped object. Sorting by type
    // and name keeps the order of creation out of the comparison.
    std::string dump;
    Statement st = conn.query("SELECT type, name, sql FROM sqlite_master ORDER BY type, name");
    while (st.next()) dump += st.text("type") + " " + st.text("name") + " " + st.text("sql") + "\n";
    return dump;
}

std::string name_of(Connection& conn, const std::string& id) {
    return conn.query_text("SELECT name FROM run_targets WHERE run_target_id = ?1", {id}).value_or("<none>");
}

// GoogleTest builds a new fixture for each test, so each one starts from its own directory and a
// freshly created database. The directory is declared before the connection; members are destroyed
// in reverse order, so the connection goes first and the directory after it.
class Tables : public ::testing::Test {
protected:
    void SetUp() override {
        conn = Connection::open(dir / "knowledge.db");
        create_all(*conn);
    }
    // Gives a second, independent connection to the same file. It does not create the tables
    // again, since SetUp has already done so before any test body runs.
    std::unique_ptr<Connection> open_again() { return Connection::open(dir / "knowledge.db"); }

    testing::TempDir dir;
    std::unique_ptr<Connection> conn;
};

TEST_F(Tables, RunningTheStatementsAgainChangesNothing) {
    // SQLite adds sqlite_sequence by itself once a table uses AUTOINCREMENT, so it is left out of
    // the count. Adding or removing a table in any of the families means changing the 39.
    EXPECT_EQ(conn->query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'"),
              39);
    // The dump covers definitions only and would not notice seeds inserted twice. That is why the
    // run targets are counted after the second pass as well: they must still be six.
    const std::string before = schema_dump(*conn);
    create_all(*conn);
    EXPECT_EQ(schema_dump(*conn), before);
    EXPECT_EQ(conn->query_int("SELECT COUNT(*) FROM run_targets"), 6);
}

TEST_F(Tables, SeedsTheSixRunTargetsByteForByte) {
    // The pairs are listed in ascending id order, as the query below returns them, because the two
    // vectors are compared as a whole. The configurations are compared as text, not as parsed
    // JSON, so a moved key or an added space in a seed fails the test.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"rt_aws_emr_serverless",
         R"({"configured":false,"region":"us-east-1","application_id":"REPLACE_ME","execution_role_arn":"arn:aws:iam::ACCOUNT:role/REPLACE_ME","access_key_id":"REPLACE_ME","secret_access_key":"REPLACE_ME","job_driver":{"sparkSubmit":{"entryPoint":"s3://BUCKET/script.py","entryPointArguments":[],"sparkSubmitParameters":""}}})"},
        {"rt_aws_glue", R"({"configured":false,"region":"us-east-1","job_name":"REPLACE_ME"})"},
        {"rt_gcp_bigquery",
         R"({"configured":false,"project_id":"REPLACE_ME","dataset_id":"REPLACE_ME","service_account_key_json":""})"},
        {"rt_gcp_dataproc",
         R"({"configured":false,"project_id":"REPLACE_ME","region":"us-central1","service_account_key_json":"","batch_id_prefix":"zolan","batch":{"pysparkBatch":{"mainPythonFileUri":"gs://BUCKET/main.py"}}})"},
        {"rt_local_filesystem", "{}"},
        {"rt_local_stub", "{}"},
    };
    std::vector<std::pair<std::string, std::string>> stored;
    Statement st = conn->query("SELECT * FROM run_targets ORDER BY run_target_id");
    while (st.next()) {
        RunTargetRow row = read_record<RunTargetRow>(st);
        stored.emplace_back(row.run_target_id, row.config_json);
        // The id is built from the kind constant instead of being written out. The row it picks
        // must carry that same constant in its kind column and a display name ending in "
        // (files)".
        if (row.run_target_id == "rt_" + std::string(kinds::kLocalFiles)) {
            EXPECT_EQ(row.kind, kinds::kLocalFiles);
            EXPECT_TRUE(row.name.ends_with(" (files)"));
        }
    }
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(name_of(*conn, "rt_local_stub"), "Local Machine");
}

TEST_F(Tables, ReopeningRestoresDeletedTargetsKeepsEditsAndRenamesOnlyTheOldLocalNames) {
    // The first two names are earlier defaults and must turn into the present one. The third
    // stands for a name chosen by the user and must survive. Each round overwrites the name on the
    // same row, so the cases do not depend on one another.
    const std::vector<std::pair<std::string, std::string>> renames = {
        {"Local stub", "Local Machine"}, {"Local (in-memory)", "Local Machine"}, {"My laptop", "My laptop"}};
    for (const auto& [old_name, after] : renames) {
        SCOPED_TRACE(old_name);
        conn->execute("UPDATE run_targets SET name = ?1 WHERE run_target_id = 'rt_local_stub'", {old_name});
        // Running the statements again plays the part of a restart on an existing file.
        create_all(*conn);
        EXPECT_EQ(name_of(*conn, "rt_local_stub"), after);
    }

    // One seeded row is removed and another edited before the next pass. The seeds must bring back
    // the missing id with its full default configuration, yet leave the row that still exists
    // alone, so an insert that replaced existing rows would lose the edit to rt_aws_glue.
    conn->execute("DELETE FROM run_targets WHERE run_target_id = 'rt_gcp_bigquery'");
    conn->execute("UPDATE run_targets SET config_json = '{\"configured\":true}' WHERE run_target_id = 'rt_aws_glue'");
    create_all(*conn);
    EXPECT_EQ(conn->query_text("SELECT config_json FROM run_targets WHERE run_target_id = 'rt_gcp_bigquery'"),
              R"({"configured":false,"project_id":"REPLACE_ME","dataset_id":"REPLACE_ME","service_account_key_json":""})");
    EXPECT_EQ(conn->query_text("SELECT config_json FROM run_targets WHERE run_target_id = 'rt_aws_glue'"),
              R"({"configured":true})");
}

// Only the ids and the upstream vary between calls; the other columns get fixed values. Leaving
// out the upstream passes an empty optional for it.
void insert_event(Connection& conn, const std::string& event_id, const std::string& dataset_id,
                  std::optional<std::string> upstream = std::nullopt) {
    conn.execute(
        "INSERT INTO column_lineage_events (event_id, dataset_id, column_name, edge_kind, upstream_dataset_id, "
        "upstream_column, transform_kind, run_id, payload_json) VALUES (?1, ?2, 'c', 'derived', ?3, NULL, NULL, "
        "NULL, '{}')",
        {event_id, dataset_id, upstream});
}

// The one bound value fills both dataset_id and name, as ?1 appears twice in the statement.
void insert_dataset(Connection& conn, const std::string& id) {
    conn.execute("INSERT INTO catalog_datasets (dataset_id, name, layer, sink_uri) VALUES (?1, ?1, 'silver', 's')",
                 {id});
}

// The fallback of -1 is a number COUNT cannot return, so a query without a value is never mistaken
// for an empty table.
std::int64_t count(Connection& conn, const std::string& sql) { return conn.query_int(sql).value_or(-1); }

TEST_F(Tables, LineageStoresPipelineStepRowsAndStillRefusesUnknownDatasets) {
    insert_dataset(*conn, "ds_orders");
    insert_event(*conn, "ev_catalogued", "ds_orders");
    // Neither step id has a row in catalog_datasets. The event is accepted for the form of its id
    // alone.
    insert_event(*conn, "ev_step", "pipe_p1::step::s2", "pipe_p1::step::s1");
    EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM column_lineage_events"), 2);

    // The three ids fail for different reasons: the first is a plain dataset id with no catalog
    // row, the second has the step form in the wrong letter case, and the third lacks the
    // "::step::" part. The second guards against matching with LIKE, which ignores ASCII case in
    // SQLite by default.
    for (const char* unknown : {"ds_missing", "PIPE_p1::STEP::s1", "pipe_p1::s1"}) {
        SCOPED_TRACE(unknown);
        try {
            insert_event(*conn, std::string("ev_") + unknown, unknown);
            ADD_FAILURE() << "stored an event of an unknown dataset";
        } catch (const SqliteError& e) {
            // The refusal must carry the words SQLite itself uses for a broken foreign key, so
            // code that looks for that text keeps working.
            EXPECT_THAT(e.what(), HasSubstr("FOREIGN KEY constraint failed"));
        }
    }
    EXPECT_THROW(insert_event(*conn, "ev_step", "pipe_p1::step::s3"), SqliteError);  // event_id is unique
}

TEST_F(Tables, DeletingADatasetDeletesEverythingHangingOffIt) {
    insert_dataset(*conn, "ds_orders");
    insert_dataset(*conn, "ds_other");
    // The snapshot names only its asset, not the dataset. Emptying catalog_snapshots therefore
    // takes two levels of deletion: the dataset removes the asset, and the asset removes the
    // snapshot.
    conn->exec(R"sql(
        INSERT INTO published_assets (asset_id, dataset_id, name, sink_uri) VALUES ('as_1', 'ds_orders', 'a', 's');
        INSERT INTO catalog_snapshots (asset_id, snapshot_id) VALUES ('as_1', 'snap_1');
        INSERT INTO catalog_zone_promotions (promotion_id, dataset_id, from_zone, to_zone)
            VALUES ('pr_1', 'ds_orders', 'bronze', 'silver');
        INSERT INTO ingest_registrations (registration_id, dataset_id, source_id, ingest_mode, storage_class,
            table_format) VALUES ('ir_1', 'ds_orders', 'src', 'full', 'warehouse', 'native');
    )sql");
    insert_event(*conn, "ev_own", "ds_orders");
    // This event belongs to ds_other and merely names ds_orders as its upstream.
    insert_event(*conn, "ev_downstream", "ds_other", "ds_orders");

    conn->execute("DELETE FROM catalog_datasets WHERE dataset_id = 'ds_orders'");
    for (const char* table : {"published_assets", "catalog_snapshots", "catalog_zone_promotions", "ingest_registrations"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(count(*conn, std::string("SELECT COUNT(*) FROM ") + table), 0);
    }
    // Lineage is deleted by dataset_id and not by upstream_dataset_id. group_concat puts the
    // remaining ids into one string, so this single comparison shows that ev_own is gone and
    // ev_downstream is still there.
    EXPECT_EQ(conn->query_text("SELECT group_concat(event_id) FROM column_lineage_events"), "ev_downstream");
}

TEST_F(Tables, AnOlderLineageTableWithTheForeignKeyIsRebuiltWithoutIt) {
    // The older form: the lineage table references catalog_datasets directly.
    auto old_file = std::make_unique<testing::TempDir>();
    // A separate file is needed because the fixture's own database already has the newer lineage
    // table.
    auto old = Connection::open(*old_file / "knowledge.db");
    old->exec(R"sql(
        CREATE TABLE catalog_datasets (dataset_id TEXT PRIMARY KEY, name TEXT NOT NULL, layer TEXT NOT NULL,
            sink_uri TEXT NOT NULL, schema_hash TEXT, version INTEGER NOT NULL DEFAULT 1, owner TEXT,
            tags_json TEXT NOT NULL DEFAULT '[]', created_at TEXT DEFAULT CURRENT_TIMESTAMP,
            updated_at TEXT DEFAULT CURRENT_TIMESTAMP);
        CREATE TABLE column_lineage_events (id INTEGER PRIMARY KEY AUTOINCREMENT, event_id TEXT NOT NULL UNIQUE,
            dataset_id TEXT NOT NULL, column_name TEXT NOT NULL, edge_kind TEXT NOT NULL, upstream_dataset_id TEXT,
            upstream_column TEXT, transform_kind TEXT, run_id TEXT, payload_json TEXT NOT NULL DEFAULT '{}',
            created_at TEXT DEFAULT CURRENT_TIMESTAMP,
            FOREIGN KEY(dataset_id) REFERENCES catalog_datasets(dataset_id) ON DELETE CASCADE);
        INSERT INTO catalog_datasets (dataset_id, name, layer, sink_uri) VALUES ('ds_orders', 'o', 'gold', 's');
        INSERT INTO column_lineage_events (event_id, dataset_id, column_name, edge_kind, created_at)
            VALUES ('ev_old', 'ds_orders', 'c', 'derived', '2020-01-01 00:00:00');
    )sql");
    // Even with the newer triggers already in place, as after an interrupted earlier start.
    create_all(*old);
    // The create statements leave the existing table as it is, so its foreign key still refuses a
    // step id that has no catalog row, whatever the triggers allow.
    EXPECT_THROW(insert_event(*old, "ev_step", "pipe_p1::step::s1"), SqliteError);

    // The check returns a positive number while the foreign key is present and 0 once it is gone.
    // ASSERT ends the test here if there is nothing to rebuild, as the later expectations would
    // then prove nothing.
    ASSERT_GT(old->query_int(ddl::statement("check:column_lineage_events_fk")).value_or(0), 0);
    {
        // The steps depend on their order: a leftover twin goes before a new one is created, the
        // rows are copied before the original is dropped, and the original must be gone before the
        // twin can take its name. One transaction around them keeps a half-finished rebuild from
        // being committed.
        Transaction tx(*old);
        for (const char* step : {"drop_trigger", "drop_twin", "create_twin", "copy", "drop", "rename"})
            old->exec(ddl::statement(std::string("rebuild:column_lineage_events:") + step));
        tx.commit();
    }
    // Dropping a table in SQLite also drops the triggers and indexes attached to it, so the
    // ordinary statements run once more to put them back on the rebuilt table.
    create_all(*old);

    EXPECT_EQ(old->query_int(ddl::statement("check:column_lineage_events_fk")), 0);
    // The copy has to carry created_at across explicitly. Left to the column default, the old
    // event would be stamped with the time of the rebuild.
    EXPECT_EQ(old->query_text("SELECT created_at FROM column_lineage_events WHERE event_id = 'ev_old'"),
              "2020-01-01 00:00:00");
    insert_event(*old, "ev_step", "pipe_p1::step::s1");
    EXPECT_THROW(insert_event(*old, "ev_missing", "ds_missing"), SqliteError);
    // With the foreign key gone its ON DELETE CASCADE is gone too, yet deleting the dataset must
    // still remove ev_old. The step event has no dataset behind it and stays.
    old->execute("DELETE FROM catalog_datasets WHERE dataset_id = 'ds_orders'");
    EXPECT_EQ(old->query_text("SELECT group_concat(event_id) FROM column_lineage_events"), "ev_step");
}

// The number comes from the row that the appending statement itself returns. Reading the highest
// number in a second query could pick up a line that another writer added in between.
std::int64_t append_log(Connection& conn, const std::string& run_id, const std::string& message) {
    Statement st = conn.query(kAppendPipelineRunLogSql, {run_id, "info", message, "{}"});
    EXPECT_TRUE(st.next());
    return read_record<PipelineRunLogRow>(st).seq;
}

TEST_F(Tables, LogLinesContinueAfterTheHighestSequenceNumber) {
    EXPECT_EQ(append_log(*conn, "run_a", "first"), 1);
    // The higher number is stored first on purpose. The next line must get 8, the maximum 7 plus
    // one; counting rows would give 3, and following the last inserted row would give 4. The
    // append to run_a then gets 2, which shows that each run is numbered separately.
    conn->exec(R"sql(
        INSERT INTO pipeline_run_logs (run_id, seq, level, message) VALUES ('run_b', 7, 'info', 'late');
        INSERT INTO pipeline_run_logs (run_id, seq, level, message) VALUES ('run_b', 3, 'info', 'early');
    )sql");
    EXPECT_EQ(append_log(*conn, "run_b", "next"), 8);
    EXPECT_EQ(append_log(*conn, "run_a", "second"), 2);
}

TEST_F(Tables, TwoWritersAppendingToOneRunNeverCollide) {
    constexpr int kLinesEach = 100;
    std::vector<std::int64_t> seqs[2];
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        // Each thread opens its own connection and fills only its own element of seqs, so the
        // vectors need no lock. The index is captured by value because the loop variable changes
        // while the threads run.
        writers.emplace_back([&, w] {
            try {
                auto own = open_again();
                for (int i = 0; i < kLinesEach; ++i) seqs[w].push_back(append_log(*own, "run_1", "line"));
            } catch (const std::exception& e) {
                // An exception leaving a thread function would end the whole test program, so a
                // failed append, such as one on a locked database, is recorded as a test failure
                // instead.
                ADD_FAILURE() << "writer " << w << ": " << e.what();
            }
        });
    }
    for (std::thread& t : writers) t.join();

    // Merged and sorted, the numbers must be exactly 1 to 200, which rules out duplicates and gaps
    // alike. How the two writers interleave is left open. The final row count confirms that the
    // returned numbers belong to stored lines.
    std::vector<std::int64_t> all = seqs[0];
    all.insert(all.end(), seqs[1].begin(), seqs[1].end());
    std::sort(all.begin(), all.end());
    std::vector<std::int64_t> expected(2 * kLinesEach);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(all, expected);
    EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM pipeline_run_logs WHERE run_id = 'run_1'"), 2 * kLinesEach);
}

TEST_F(Tables, ContractTablesCheckTheirStatusesAndStampIsoTimes) {
    conn->execute("INSERT INTO semantic_contracts (id, dataset_id, version, status, name, odcs_json) "
                  "VALUES ('sc_1', 'd1', '1.0.0', 'active', 'n', '{}')");
    // The version differs from the first row's, so the unknown status is the only thing that can
    // be refused here.
    EXPECT_THROW(conn->execute("INSERT INTO semantic_contracts (id, dataset_id, version, status, name, odcs_json) "
                               "VALUES ('sc_2', 'd1', '2.0.0', 'published', 'n', '{}')"),
                 SqliteError);
    EXPECT_THROW(conn->execute("INSERT INTO semantic_contracts (id, dataset_id, version, name, odcs_json) "
                               "VALUES ('sc_3', 'd1', '1.0.0', 'n', '{}')"),
                 SqliteError);  // same dataset and version
    EXPECT_THROW(conn->execute("INSERT INTO dq_rule_suggestions (id, dataset_id, table_name, expectation, draft_json, "
                               "status) VALUES ('s1', 'd1', 't', 'e', '{}', 'maybe')"),
                 SqliteError);

    const std::string created =
        conn->query_text("SELECT created_at FROM semantic_contracts WHERE id = 'sc_1'").value_or("");
    // The pattern must match the whole string, with a T in the middle and a Z at the end. SQLite's
    // CURRENT_TIMESTAMP has a blank between date and time and no zone, so a column using that
    // default would fail.
    EXPECT_THAT(created, ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));
}

// A record whose field names no column of its table cannot be filled from that table.
TEST_F(Tables, EveryRecordFieldIsAColumnOfItsTable) {
    struct Case {
        std::string table;
        std::vector<std::string> fields;
    };
    // The parameter is generic so that one lambda serves the schema of any record type; it needs
    // only a fields range whose elements have a name.
    auto fields_of = [](const auto& schema) {
        std::vector<std::string> names;
        for (const auto& f : schema.fields) names.push_back(f.name);
        return names;
    };
    // dashboard_widget_result_cache appears twice because two record types are filled from it. A
    // new record type is checked only once it is added here.
    const std::vector<Case> cases = {
        {"catalog_datasets", fields_of(CatalogDatasetRow::schema())},
        {"published_assets", fields_of(PublishedAssetRow::schema())},
        {"catalog_snapshots", fields_of(CatalogSnapshotRow::schema())},
        {"catalog_zone_promotions", fields_of(CatalogZonePromotionRow::schema())},
        {"ingest_registrations", fields_of(IngestRegistrationRow::schema())},
        {"sink_profiles", fields_of(SinkProfileRow::schema())},
        {"column_lineage_events", fields_of(ColumnLineageEventRow::schema())},
        {"pipeline_specs", fields_of(PipelineSpecRow::schema())},
        {"dq_rules", fields_of(DqRuleRow::schema())},
        {"scd_templates", fields_of(ScdTemplateRow::schema())},
        {"schema_change_requests", fields_of(SchemaChangeRequestRow::schema())},
        {"pipeline_runs", fields_of(PipelineRunRow::schema())},
        {"pipeline_run_logs", fields_of(PipelineRunLogRow::schema())},
        {"dq_run_reports", fields_of(DqRunReportRow::schema())},
        {"anomaly_rules", fields_of(AnomalyRuleRow::schema())},
        {"anomaly_alerts", fields_of(AnomalyAlertRow::schema())},
        {"run_targets", fields_of(RunTargetRow::schema())},
        {"dry_run_workspace_policy", fields_of(DryRunWorkspacePolicyRow::schema())},
        {"dry_run_temp_artifacts", fields_of(DryRunTempArtifactRow::schema())},
        {"governance_policy_tags", fields_of(GovernancePolicyTagRow::schema())},
        {"dataset_policy_tag_assignments", fields_of(DatasetPolicyTagAssignmentRow::schema())},
        {"masking_transforms", fields_of(MaskingTransformRow::schema())},
        {"acl_grants", fields_of(AclGrantRow::schema())},
        {"dashboards", fields_of(SavedDashboard::schema())},
        {"dashboard_collections", fields_of(DashboardCollectionRow::schema())},
        {"saved_questions", fields_of(SavedQuestionRow::schema())},
        {"logical_views", fields_of(LogicalViewRow::schema())},
        {"sql_lab_saved_queries", fields_of(SqlLabSavedQueryRow::schema())},
        {"dashboard_widget_result_cache", fields_of(DashboardWidgetCacheRow::schema())},
        {"dashboard_widget_result_cache", fields_of(DashboardWidgetCacheHit::schema())},
        {"byoc_notebooks", fields_of(ByocNotebookRow::schema())},
        {"schema_snapshots", fields_of(SchemaSnapshotRow::schema())},
        {"data_contracts", fields_of(DataContractRow::schema())},
        {"semantic_contracts", fields_of(SemanticContractRow::schema())},
        {"semantic_contract_bindings", fields_of(SemanticContractBindingRow::schema())},
        {"dq_rule_suggestions", fields_of(DqRuleSuggestionRow::schema())},
        {"monitor_specs", fields_of(MonitorSpecRow::schema())},
        {"alert_events", fields_of(AlertEventRow::schema())},
        {"pii_column_tags", fields_of(PiiColumnTag::schema())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        std::set<std::string> columns;
        Statement st = conn->query("SELECT name FROM pragma_table_info(?1)", {c.table});
        while (st.next()) columns.insert(st.text("name"));
        // The check goes one way: a table may have columns that its record does not read.
        for (const std::string& field : c.fields) EXPECT_TRUE(columns.count(field)) << field;
    }
}

}  // namespace
}  // namespace varnoth::memory
