/*
 * Opens knowledge base files in different states and checks what the opening sequence leaves
 * behind. A new file must get its full schema and seed rows, a current one must stay as it is, and
 * an older one must be brought up to date without losing data. The older file is made by opening a
 * new one and turning parts of it back with SQL. Dumps of schema and contents, taken before and
 * after another opening, show that the sequence can be repeated without effect. Failures are
 * checked through the error that comes out and the tables that exist by then.
 */
#include "memory/knowledge_base.hpp"
#include "memory/kb_fixture.hpp"
#include "memory/schema/ddl.hpp"
#include "memory/temp_dir.hpp"

#include <gtest/gtest.h>

#include <set>

namespace varnoth {
namespace {

using testing::TempDir;
using namespace varnoth::testing;

// Compared as an exact set, so a table added to or removed from the schema must be changed here
// too, together with the count in the test below.
const std::set<std::string> kAllTables = {
    // opened by the sequence itself
    "acl_grants", "agent_checkpoints", "agent_events", "agent_policies", "agent_runs", "agent_step_artifacts",
    "agent_steps", "agent_trace_spans", "alert_events", "anomaly_alerts", "anomaly_rules", "app_preferences",
    "byoc_notebooks", "catalog_datasets", "catalog_snapshots", "catalog_zone_promotions", "column_lineage_events",
    "connection_profiles", "dashboard_collections", "dashboard_widget_result_cache", "dashboards", "data_contracts",
    "data_profile", "dataset_policy_tag_assignments", "dq_rule_suggestions", "dq_rules", "dq_run_reports",
    "dry_run_temp_artifacts", "dry_run_workspace_policy", "embedding_cache", "evidence_pack_snapshots",
    "governance_policy_tags", "identity_sessions", "ingest_registrations", "insight_catalog", "knowledge",
    "layout_snapshots", "lineage_events", "llm_conversation_context", "llm_decomposition_cache", "llm_prompt_cache",
    "llm_usage_logs", "logical_views", "masking_transforms", "monitor_specs", "operator_plane_proposal_run_links",
    "operator_plane_proposals", "operator_plane_sessions", "phase0_benchmarks", "pii_column_tags", "pipeline_run_leases",
    "pipeline_run_logs", "pipeline_runs", "pipeline_specs", "published_assets", "query_job_audit",
    "query_job_checkpoints", "run_targets", "saved_questions", "scd_templates", "schema_change_requests",
    "schema_meta", "schema_snapshots", "semantic_contract_bindings", "semantic_contracts", "semantic_model",
    "sink_profiles", "sql_lab_saved_queries", "sql_patch_attempts", "style_profiles", "sync_audit_log", "sync_base_document", "sync_conflicts",
    "sync_remote_origin", "unified_proposal_revisions", "unified_proposals", "unstructured_artifacts",
    "unstructured_chunks", "unstructured_index_jobs", "workspace_llm_settings", "workspace_mcp_allowlist",
    "workspace_memory_facts", "workspace_preferences", "workspaces",
    // created by the initialisers
    "column_sketches", "evidence_pack_cache", "insight_specs", "lakehouse_catalog_configs", "nl_artifact_drafts",
    "nl_sql_eval_cases", "nl_sql_eval_results", "question_runs", "reasoning_trace", "reasoning_trace_feedback",
    "reasoning_trace_iteration", "semantic_entity", "semantic_join", "semantic_layer_manifest", "semantic_metric",
    "semantic_policy_binding", "semantic_synonym", "workspace_root_history", "zolan_index_doc_tags",
    "zolan_index_docs"};

// A missing key reads as a marker text, so a comparison fails with a readable value instead of
// touching an empty optional.
std::string meta(memory::Connection& c, const std::string& key) {
    return c.query_text("SELECT value FROM schema_meta WHERE key = ?1", {key}).value_or("<absent>");
}

TEST(Opening, FreshFileGetsEveryTableIndexAndSeed) {
    TempDir dir;
    auto path = dir / "nested/data/knowledge.db";  // missing directories are created
    KnowledgeBase kb = KnowledgeBase::init(path);
    // c refers into the handle, so conn has to stay alive as long as c is used.
    auto conn = kb.acquire();
    auto& c = *conn;

    // A set swallows duplicates silently. The fixed size shows when a name in the list above is
    // repeated or lost.
    ASSERT_EQ(kAllTables.size(), 104u);
    auto names = table_names(c);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), kAllTables);

    // Every index any family declares exists.
    for (auto family : {ddl::meta_identity, ddl::preferences, ddl::documents, ddl::agent_runs, ddl::proposals,
                        ddl::query_jobs, ddl::llm_cache, ddl::workspace_sync, ddl::lineage_events, ddl::corpus,
                        ddl::initialiser_tables, ddl::catalog, ddl::column_lineage, ddl::pipeline_specs,
                        ddl::pipeline_runs, ddl::dry_run_and_run_targets, ddl::governance, ddl::dashboards,
                        ddl::contracts_monitors}) {
        // A family holds other statements beside its indexes; the name prefix picks out the
        // indexes.
        for (const auto& s : family()) {
            if (!s.name.starts_with("idx_")) continue;
            EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?1", {s.name}), 1)
                << s.name;
        }
    }

    // The query reads one value only, so the row count that follows is needed to prove there is no
    // second workspace. The style profile further down is checked in the same way.
    EXPECT_EQ(c.query_text("SELECT workspace_id || '|' || name || '|' || is_default FROM workspaces"),
              "ws_default|Default|1");
    EXPECT_EQ(count_rows(c, "workspaces"), 1);
    // The three keys are the ones read next, so an unexpected fourth would fail here.
    EXPECT_EQ(count_rows(c, "schema_meta"), 3);
    EXPECT_EQ(meta(c, "identity.active_workspace_id"), "ws_default");
    EXPECT_EQ(meta(c, "identity_workspace_retrofit_v1"), "1");
    EXPECT_EQ(meta(c, "personalization_schema_version"), "1");
    EXPECT_EQ(c.query_text("SELECT name || '|' || is_active || '|' || payload FROM style_profiles"),
              "Default|1|{\"themeMode\":\"dark\",\"palette\":\"dark\",\"layout\":{\"columns\":2,\"gap\":16,"
              "\"cardRadius\":12,\"shadowIntensity\":2,\"headerDensity\":\"comfortable\"}}");
    EXPECT_EQ(count_rows(c, "style_profiles"), 1);
    EXPECT_EQ(c.query_text("SELECT workspace_id || '|' || adapter_id || '|' || accuracy_mode || '|' || offline "
                           "FROM workspace_llm_settings"),
              "ws_default|inherit|balanced|0");
    EXPECT_EQ(count_rows(c, "run_targets"), 6);

    // The four workspace tables ended in their per-workspace form.
    for (const char* table :
         {"workspace_preferences", "workspace_mcp_allowlist", "workspace_memory_facts", "workspace_llm_settings"})
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = 'workspace_id'", {table}), 1)
            << table;
    EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM pragma_table_info('connection_profiles') WHERE name = 'status'"), 1);
}

TEST(Opening, SecondOpeningChangesNothing) {
    TempDir dir;
    auto path = dir / "knowledge.db";
    std::string schema;
    std::map<std::string, std::string> contents;
    {
        // The block ends the first knowledge base before the second opens, so the comparison is
        // with what was stored in the file.
        KnowledgeBase kb = KnowledgeBase::init(path);
        auto conn = kb.acquire();
        schema = schema_dump(*conn);
        contents = contents_dump(*conn);
    }
    KnowledgeBase again = KnowledgeBase::init(path);
    auto conn = again.acquire();
    EXPECT_EQ(schema_dump(*conn), schema);
    // The dump includes timestamps and sqlite_sequence, so a seed row that was deleted and written
    // again would show even if its text were the same.
    EXPECT_EQ(contents_dump(*conn), contents);
}

TEST(Opening, DirectoryInPlaceOfTheFileFails) {
    TempDir dir;
    // The path exists but SQLite cannot open a directory as a database, so the error has to reach
    // the caller.
    std::filesystem::create_directory(dir / "knowledge.db");
    EXPECT_THROW(KnowledgeBase::init(dir / "knowledge.db"), memory::SqliteError);
}

TEST(Opening, FatalStatementStopsTheSequenceWithItsError) {
    TempDir dir;
    auto path = dir / "knowledge.db";
    {
        auto c = memory::Connection::open(path);
        // An index squatting on a table's name makes that table's CREATE fail (step 21).
        c->exec("CREATE TABLE squat (x); CREATE INDEX monitor_specs ON squat(x)");
    }
    try {
        KnowledgeBase::init(path);
        FAIL() << "opening should fail";
    } catch (const memory::SqliteError& e) {
        EXPECT_STREQ(e.what(), "there is already an index named monitor_specs");
    }
    // Opened as a plain connection, because init would run the sequence again and throw before
    // anything could be looked at.
    auto c = memory::Connection::open(path);
    // A table created before the failing step is still there: the steps already done are not
    // rolled back. The tables in the next check come later in the sequence and were never reached.
    EXPECT_EQ(c->query_int("SELECT COUNT(*) FROM sqlite_master WHERE name = 'dq_rule_suggestions'"), 1);
    EXPECT_EQ(c->query_int("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('alert_events', 'pii_column_tags', "
                           "'semantic_entity')"),
              0);
}

// A file as an older version left it: single-workspace settings tables, a default workspace
// created after another one, columns missing or under their old names, a stub run status and a
// renamed local run target.
void make_older_file(const std::filesystem::path& path) {
    // Starts from a current file, so whatever the SQL below does not touch is already up to date.
    KnowledgeBase::init(path);
    auto c = memory::Connection::open(path);
    // The ids 5, 3 and 9 and the old timestamps would change if the upgrade inserted fresh rows
    // instead of copying. ws_main is the default but younger than ws_old, which separates the two
    // ways to choose an owner. Emptying schema_meta also removes the retrofit marker. The two
    // indexes are dropped by hand because SQLite would carry them along when it renames their
    // column.
    c->exec(R"sql(
DELETE FROM workspaces;
INSERT INTO workspaces (workspace_id, name, is_default, created_at) VALUES
    ('ws_old', 'Old', 0, '2020-01-01 00:00:00'),
    ('ws_main', 'Main', 1, '2021-06-01 00:00:00');
DELETE FROM schema_meta;
INSERT INTO schema_meta (key, value) VALUES ('identity.active_workspace_id', 'ws_gone');

DROP TABLE workspace_preferences;
CREATE TABLE workspace_preferences (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,
    payload TEXT NOT NULL, is_active INTEGER DEFAULT 0, created_at DATETIME DEFAULT CURRENT_TIMESTAMP);
INSERT INTO workspace_preferences VALUES (5, 'ops_guardrails_v1', '{"a":1}', 1, '2020-02-02 02:02:02');
DROP TABLE workspace_mcp_allowlist;
CREATE TABLE workspace_mcp_allowlist (entry_id INTEGER PRIMARY KEY AUTOINCREMENT, host_pattern TEXT NOT NULL UNIQUE,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP);
INSERT INTO workspace_mcp_allowlist VALUES (3, '*.example.com', '2020-03-03 03:03:03');
DROP TABLE workspace_memory_facts;
CREATE TABLE workspace_memory_facts (id INTEGER PRIMARY KEY AUTOINCREMENT, scope TEXT NOT NULL DEFAULT 'default',
    key TEXT NOT NULL, value_text TEXT NOT NULL, decided_by TEXT, evidence_json TEXT NOT NULL DEFAULT '{}',
    expires_at TEXT, created_at TEXT DEFAULT CURRENT_TIMESTAMP, updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    UNIQUE(scope, key));
INSERT INTO workspace_memory_facts VALUES (9, 'default', 'k', 'v', NULL, '{}', NULL, '2020-04-04 04:04:04',
    '2020-05-05 05:05:05');
DROP TABLE workspace_llm_settings;
CREATE TABLE workspace_llm_settings (id INTEGER PRIMARY KEY CHECK (id = 1), adapter_id TEXT NOT NULL DEFAULT 'inherit',
    accuracy_mode TEXT NOT NULL DEFAULT 'balanced', offline INTEGER NOT NULL DEFAULT 0,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP);
INSERT INTO workspace_llm_settings VALUES (1, 'local', 'precise', 1, '2020-06-06 06:06:06');

ALTER TABLE connection_profiles DROP COLUMN status;
INSERT INTO connection_profiles (profile_id, workspace_id, profile_key, label, provider)
    VALUES ('p1', 'ws_old', 'pg', 'PG', 'postgres');

INSERT INTO pipeline_runs (run_id, pipeline_id, mode, status, summary_json)
    VALUES ('r1', 'p', 'full', 'stub_completed', '{}'), ('r2', 'p', 'full', 'running', '{}');
UPDATE run_targets SET name = 'Local (in-memory)' WHERE run_target_id = 'rt_local_stub';
DELETE FROM run_targets WHERE run_target_id = 'rt_gcp_bigquery';

ALTER TABLE agent_runs DROP COLUMN context_bundle_hash;
INSERT INTO agent_runs (run_id, goal, schema_signature, lane, status) VALUES ('a1', 'g', 's', 'sql_bi', 'planned');
ALTER TABLE data_profile DROP COLUMN schema_signature;
INSERT INTO data_profile (id, payload) VALUES (1, '{}');

DROP INDEX idx_semantic_contracts_dataset;
ALTER TABLE semantic_contracts RENAME COLUMN dataset_id TO dataset_uri;
DROP INDEX idx_dq_rule_suggestions_dataset;
ALTER TABLE dq_rule_suggestions RENAME COLUMN dataset_id TO dataset_uri;

DELETE FROM style_profiles;
INSERT INTO style_profiles (name, payload, is_active) VALUES ('Mine', '{}', 0);
)sql");
}

TEST(Opening, OlderFileIsUpgraded) {
    TempDir dir;
    auto path = dir / "knowledge.db";
    // The connection used to alter the file is closed when this returns, so the opening below
    // starts from the finished older file.
    make_older_file(path);

    KnowledgeBase kb = KnowledgeBase::init(path);
    auto conn = kb.acquire();
    auto& c = *conn;

    // is_default wins over age; ids and timestamps travel unchanged.
    EXPECT_EQ(c.query_text("SELECT id || '|' || workspace_id || '|' || name || '|' || created_at FROM workspace_preferences"),
              "5|ws_main|ops_guardrails_v1|2020-02-02 02:02:02");
    EXPECT_EQ(c.query_text("SELECT entry_id || '|' || workspace_id || '|' || created_at FROM workspace_mcp_allowlist"),
              "3|ws_main|2020-03-03 03:03:03");
    EXPECT_EQ(c.query_text("SELECT id || '|' || workspace_id || '|' || created_at || '|' || updated_at "
                           "FROM workspace_memory_facts"),
              "9|ws_main|2020-04-04 04:04:04|2020-05-05 05:05:05");
    // The one old settings row goes to the default workspace ws_main, and ws_old gets a row of
    // default values. The inner ORDER BY fixes the order of the joined text.
    EXPECT_EQ(c.query_text("SELECT group_concat(workspace_id || ':' || adapter_id || ':' || accuracy_mode || ':' || "
                           "offline, ',') FROM (SELECT * FROM workspace_llm_settings ORDER BY workspace_id)"),
              "ws_main:local:precise:1,ws_old:inherit:balanced:0");
    // make_older_file removed this marker, so finding it again shows that the upgrade wrote it.
    EXPECT_EQ(meta(c, "identity_workspace_retrofit_v1"), "1");
    // An existing pointer is left alone, even to a workspace that is gone; no ws_default appears.
    EXPECT_EQ(meta(c, "identity.active_workspace_id"), "ws_gone");
    // Only ws_old and ws_main remain; the default seed is skipped when workspaces exist.
    EXPECT_EQ(count_rows(c, "workspaces"), 2);
    // Uniqueness is now per workspace.
    EXPECT_NO_THROW(c.execute(
        "INSERT INTO workspace_preferences (workspace_id, name, payload) VALUES ('ws_old', 'ops_guardrails_v1', '{}')"));

    // The row was inserted while the column was missing, so active is the value the upgrade gives
    // to existing profiles.
    EXPECT_EQ(c.query_text("SELECT status FROM connection_profiles WHERE profile_id = 'p1'"), "active");
    // Only the stub status is rewritten; the run that is still running in the next check keeps its
    // status.
    EXPECT_EQ(c.query_text("SELECT status FROM pipeline_runs WHERE run_id = 'r1'"), "succeeded");
    EXPECT_EQ(c.query_text("SELECT status FROM pipeline_runs WHERE run_id = 'r2'"), "running");
    EXPECT_EQ(c.query_text("SELECT name FROM run_targets WHERE run_target_id = 'rt_local_stub'"), "Local Machine");
    // One target had been deleted, so a count of six means the missing seed was put back and the
    // others were not doubled.
    EXPECT_EQ(count_rows(c, "run_targets"), 6);

    // The column is added back without a made-up value, so the row that was there before reads
    // NULL.
    EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM agent_runs WHERE context_bundle_hash IS NULL"), 1);
    EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM data_profile WHERE schema_signature IS NULL"), 1);
    // The column is back under its present name in both tables, though they held it as
    // dataset_uri.
    for (const char* table : {"semantic_contracts", "dq_rule_suggestions"})
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = 'dataset_id'", {table}), 1)
            << table;
    // Each index covers the renamed column, so it can only be created once that column has its
    // present name again.
    EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('idx_semantic_contracts_dataset', "
                          "'idx_dq_rule_suggestions_dataset')"),
              2);

    // style_profiles held a row, so no "Default" is seeded.
    EXPECT_EQ(c.query_text("SELECT group_concat(name) FROM style_profiles"), "Mine");

    // The upgraded file is now current: opening it again changes nothing.
    std::string schema = schema_dump(c);
    auto contents = contents_dump(c);
    // kb is still open here, so the second opening also has to work beside a live connection to
    // the same file.
    KnowledgeBase again = KnowledgeBase::init(path);
    auto conn2 = again.acquire();
    EXPECT_EQ(schema_dump(*conn2), schema);
    EXPECT_EQ(contents_dump(*conn2), contents);
}

TEST(Opening, UserNamedLocalTargetKeepsItsName) {
    TempDir dir;
    auto path = dir / "knowledge.db";
    KnowledgeBase::init(path);
    // Local stub is one of the old built-in names, like Local (in-memory) in the older file, so
    // the next opening replaces it.
    memory::Connection::open(path)->execute("UPDATE run_targets SET name = 'Local stub' WHERE run_target_id = 'rt_local_stub'");
    // The temporary knowledge base lives until the end of the whole expression, long enough for
    // the query on its connection.
    EXPECT_EQ(KnowledgeBase::init(path).acquire()->query_text(
                  "SELECT name FROM run_targets WHERE run_target_id = 'rt_local_stub'"),
              "Local Machine");
    // The same row with a name that is not a built-in one: the upgrade goes by the present name,
    // not by the id alone, so a user's own choice survives.
    memory::Connection::open(path)->execute("UPDATE run_targets SET name = 'My laptop' WHERE run_target_id = 'rt_local_stub'");
    KnowledgeBase kb = KnowledgeBase::init(path);
    EXPECT_EQ(kb.acquire()->query_text("SELECT name FROM run_targets WHERE run_target_id = 'rt_local_stub'"),
              "My laptop");
}

}  // namespace
}  // namespace varnoth
