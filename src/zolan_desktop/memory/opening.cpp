// KnowledgeBase::init: the opening sequence. There is no schema version: every step runs on every
// start and is safe to repeat (creates only what is missing, tolerant ALTERs, guarded seeds); the
// one structural rebuild, the workspace retrofit, is guarded by a marker in schema_meta.
#include "memory/ddl_runner.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/legacy_contracts.hpp"
#include "memory/schema/ddl.hpp"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

namespace {

using memory::Connection;
using memory::run_ddl;
using memory::run_tolerant;
using memory::table_has_column;

constexpr std::string_view kDefaultWorkspaceQuery =
    "SELECT workspace_id FROM workspaces ORDER BY is_default DESC, datetime(created_at) ASC LIMIT 1";

// Step 3: the oldest tables, in the order older versions created them.
void create_base_tables(Connection& c) {
    run_ddl(c, {"schema_meta", "knowledge", "dashboards", "byoc_notebooks", "semantic_model", "data_profile",
                "insight_catalog", "catalog_datasets", "idx_catalog_datasets_layer_name", "published_assets",
                "idx_published_assets_dataset", "workspace_memory_facts", "idx_workspace_memory_scope_updated",
                "catalog_zone_promotions", "idx_catalog_zone_promotions_dataset", "ingest_registrations",
                "idx_ingest_registrations_dataset", "sink_profiles", "idx_sink_profiles_default",
                "sync_remote_origin", "sync_conflicts", "idx_sync_conflicts_open", "sync_audit_log",
                "pipeline_specs", "dq_rules", "pipeline_runs", "idx_pipeline_runs_pipeline", "pipeline_run_logs",
                "idx_pipeline_run_logs_run", "dry_run_workspace_policy", "pipeline_run_leases",
                "idx_pipeline_run_leases_run_id", "dry_run_temp_artifacts", "idx_dry_run_temp_artifacts_expires",
                "run_targets", "schema_change_requests", "idx_schema_change_requests_pipeline", "dq_run_reports",
                "idx_dq_run_reports_run", "scd_templates", "anomaly_rules", "idx_anomaly_rules_pipeline",
                "anomaly_alerts", "idx_anomaly_alerts_created_at", "governance_policy_tags",
                "dataset_policy_tag_assignments", "idx_dataset_policy_tag_assignments_dataset",
                "masking_transforms", "acl_grants", "idx_acl_grants_scope", "logical_views",
                "idx_logical_views_dataset", "saved_questions", "idx_saved_questions_collection",
                "dashboard_collections"});
}

// Step 4.
void upgrade_base_tables(Connection& c) {
    run_tolerant(c, {"ALTER TABLE dashboards ADD COLUMN collection_id TEXT",
                     "ALTER TABLE dashboards ADD COLUMN owner TEXT",
                     "ALTER TABLE semantic_model ADD COLUMN schema_signature TEXT",
                     "ALTER TABLE data_profile ADD COLUMN schema_signature TEXT",
                     "ALTER TABLE insight_catalog ADD COLUMN schema_signature TEXT",
                     "ALTER TABLE pipeline_runs ADD COLUMN run_target_id TEXT",
                     "ALTER TABLE pipeline_runs ADD COLUMN external_job_id TEXT",
                     "ALTER TABLE pipeline_runs ADD COLUMN last_polled_at TEXT",
                     "UPDATE pipeline_runs SET status = 'succeeded' WHERE status = 'stub_completed'"});
}

// Step 5: preferences, LLM caches, agent and proposal tables, then the run-target seed.
void create_second_tables(Connection& c) {
    run_ddl(c, {"app_preferences", "style_profiles", "workspace_preferences", "llm_usage_logs",
                "llm_decomposition_cache", "idx_llm_usage_logs_created_at", "idx_llm_usage_logs_created_at_cost",
                "idx_llm_usage_logs_provider_model",
                "idx_llm_decomposition_cache_lookup", "llm_prompt_cache", "idx_llm_prompt_cache_lookup",
                "llm_conversation_context", "idx_llm_conversation_context_lookup", "dashboard_widget_result_cache",
                "idx_dashboard_widget_cache_lookup", "idx_dashboard_widget_cache_created_at", "layout_snapshots",
                "idx_layout_snapshots_spec_hash", "idx_layout_snapshots_proposal_id", "workspace_mcp_allowlist",
                "idx_workspace_mcp_allowlist_host", "identity_sessions", "idx_identity_sessions_user", "agent_runs",
                "agent_steps", "idx_agent_steps_lookup", "agent_step_artifacts", "idx_agent_step_artifacts_lookup",
                "agent_checkpoints", "idx_agent_checkpoints_lookup", "agent_events", "idx_agent_events_lookup",
                "phase0_benchmarks", "idx_phase0_benchmarks_lookup", "lineage_events", "idx_lineage_events_artifact",
                "idx_lineage_events_lineage", "query_job_audit", "idx_query_job_audit_status_updated",
                "query_job_checkpoints", "idx_query_job_checkpoints_lookup", "sql_lab_saved_queries",
                "idx_sql_lab_saved_queries_updated", "operator_plane_sessions", "operator_plane_proposals",
                "idx_operator_plane_proposals_session", "operator_plane_proposal_run_links",
                "idx_operator_plane_run_links_run", "unified_proposals", "idx_unified_proposals_queue",
                "unified_proposal_revisions", "idx_unified_proposal_revisions_lookup", "sql_patch_attempts",
                "evidence_pack_snapshots",
                "idx_evidence_pack_snapshots_surface", "idx_evidence_pack_snapshots_call", "embedding_cache",
                "idx_embedding_cache_model", "seed:run_targets", "update:rt_local_stub_name", "agent_trace_spans",
                "idx_agent_trace_spans_run"});
}

// Older files declare a foreign key from column_lineage_events to catalog_datasets, which refuses
// the step-lineage rows of pipelines ("pipe_{pid}::step::{sid}"); the table is rebuilt once
// without it (triggers keep the reference for real datasets).
void drop_column_lineage_foreign_key(Connection& c) {
    if (c.query_int(ddl::statement("check:column_lineage_events_fk")).value_or(0) == 0) return;
    memory::Transaction tx(c);
    run_ddl(c, {"rebuild:column_lineage_events:drop_trigger", "rebuild:column_lineage_events:drop_twin",
                "rebuild:column_lineage_events:create_twin", "rebuild:column_lineage_events:copy",
                "rebuild:column_lineage_events:drop", "rebuild:column_lineage_events:rename"});
    tx.commit();
}

// Steps 6 and 7.
void create_third_tables(Connection& c) {
    run_tolerant(c, {"ALTER TABLE catalog_datasets ADD COLUMN catalog_uri TEXT",
                     "ALTER TABLE catalog_datasets ADD COLUMN warehouse_uri TEXT",
                     "ALTER TABLE catalog_datasets ADD COLUMN last_snapshot_id TEXT",
                     "ALTER TABLE catalog_datasets ADD COLUMN open_table_format TEXT",
                     "ALTER TABLE catalog_datasets ADD COLUMN engine_table_binding TEXT"});
    run_ddl(c, {"catalog_snapshots", "idx_catalog_snapshots_asset_committed", "unstructured_artifacts",
                "unstructured_chunks", "idx_unstructured_chunks_artifact", "unstructured_index_jobs",
                "column_lineage_events"});
    drop_column_lineage_foreign_key(c);
    run_ddl(c, {"idx_column_lineage_dataset_col", "trigger:column_lineage_events_dataset_check",
                "trigger:catalog_datasets_delete_column_lineage", "workspace_llm_settings", "agent_policies",
                "sync_base_document"});
}

// Step 8: an explicit column check; a failed check counts as "missing".
void add_agent_run_context_hash(Connection& c) {
    std::int64_t count = 0;
    try {
        count = c.query_int("SELECT COUNT(*) FROM pragma_table_info('agent_runs') WHERE name = 'context_bundle_hash'")
                    .value_or(0);
    } catch (const Error&) {
    }
    if (count == 0) run_tolerant(c, {"ALTER TABLE agent_runs ADD COLUMN context_bundle_hash TEXT"});
}

// Steps 9 to 14.
void create_workspaces_and_seeds(Connection& c) {
    run_ddl(c, {"seed:style_profiles", "workspaces", "connection_profiles", "idx_connection_profiles_workspace"});
    if (!table_has_column(c, "connection_profiles", "status"))
        c.exec("ALTER TABLE connection_profiles ADD COLUMN status TEXT NOT NULL DEFAULT 'active'");
    if (!table_has_column(c, "pipeline_specs", "run_target_id"))
        c.exec("ALTER TABLE pipeline_specs ADD COLUMN run_target_id TEXT");
    run_ddl(c, {"seed:workspaces", "seed:active_workspace_pointer"});
}

// Step 16: moves the four single-workspace tables into their per-workspace form under the
// default workspace, in one transaction; a failure rolls all of it back and the next start
// tries again.
void workspace_retrofit(Connection& c) {
    memory::Transaction tx(c);
    auto workspace = c.query_text(kDefaultWorkspaceQuery);
    if (!workspace) throw Error("workspace retrofit: no workspace to move the settings into");

    struct Table {
        std::string_view name;
        std::string_view index;  // empty: none
    };
    constexpr Table kTables[] = {
        {"workspace_preferences", "idx_workspace_preferences_workspace"},
        {"workspace_mcp_allowlist", "idx_workspace_mcp_allowlist_workspace"},
        {"workspace_memory_facts", "idx_workspace_memory_workspace_updated"},
        {"workspace_llm_settings", ""},
    };
    for (const Table& t : kTables) {
        std::string name(t.name);
        c.exec("DROP TABLE IF EXISTS " + name + "_new");
        c.exec(ddl::statement("retrofit:" + name + "_new"));
        c.execute(ddl::statement("retrofit:copy:" + name), {*workspace});
        c.exec("DROP TABLE " + name);
        c.exec("ALTER TABLE " + name + "_new RENAME TO " + name);
        if (!t.index.empty()) run_ddl(c, {t.index});
    }
    // Dropping the old tables dropped these two every-opening indexes as well; putting them back
    // now keeps the first opening's schema identical to every later one.
    run_ddl(c, {"idx_workspace_memory_scope_updated", "idx_workspace_mcp_allowlist_host"});
    c.execute("INSERT OR REPLACE INTO schema_meta (key, value) VALUES ('identity_workspace_retrofit_v1', '1')");
    tx.commit();
}

// Step lineage was keyed "pipe_{P less one leading pipe_}::step::{S}", so the pipelines sales and
// pipe_sales shared their steps' ids. The key now holds P whole: the rows of sales keep theirs,
// and the rows of a pipeline named pipe_... move under "pipe_" + their old id. Their event id,
// "cle_spec_{P}_{n}", says whose a row is; a row it does not name stays as it is. A moved id never
// starts with its old prefix again, so every opening may run this and moves a row at most once.
void key_step_lineage_by_full_pipeline_id(Connection& c) {
    struct Move {
        std::int64_t id;
        std::string dataset_id;
        std::optional<std::string> upstream_dataset_id;
    };
    std::vector<Move> moves;
    {
        auto rows = c.query("SELECT id, event_id, dataset_id, upstream_dataset_id FROM column_lineage_events "
                            "WHERE event_id GLOB 'cle_spec_pipe_*'");
        while (rows.next()) {
            const std::string event = rows.text("event_id");
            const std::size_t cut = event.rfind('_');
            const std::string n = event.substr(cut + 1);
            const std::string pipeline = event.substr(9, cut - 9);
            if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos || !pipeline.starts_with("pipe_"))
                continue;
            const std::string old_prefix = pipeline + "::step::";
            std::string dataset = rows.text("dataset_id");
            if (!dataset.starts_with(old_prefix)) continue;
            std::optional<std::string> upstream = rows.optional_text_at(3);
            if (upstream && upstream->starts_with(old_prefix)) upstream = "pipe_" + *upstream;
            moves.push_back({rows.int64("id"), "pipe_" + dataset, std::move(upstream)});
        }
    }
    if (moves.empty()) return;
    memory::Transaction tx(c);
    for (const Move& m : moves)
        c.execute("UPDATE column_lineage_events SET dataset_id = ?2, upstream_dataset_id = ?3 WHERE id = ?1",
                  {static_cast<long long>(m.id), m.dataset_id, m.upstream_dataset_id});
    tx.commit();
}

// Steps 15 to 18.
void per_workspace_settings(Connection& c) {
    bool retrofitted =
        c.query("SELECT value FROM schema_meta WHERE key = 'identity_workspace_retrofit_v1'").next();
    if (!retrofitted) workspace_retrofit(c);
    run_ddl(c, {"seed:workspace_llm_settings", "seed:personalization_schema_version"});
}

// Steps 19 to 21. Older files name the dataset column of semantic_contracts dataset_uri; it is
// renamed before the index on dataset_id is built, so such a file opens.
void create_contract_tables(Connection& c) {
    run_ddl(c, {"schema_snapshots", "idx_schema_snapshots_profile", "data_contracts", "idx_data_contracts_dataset",
                "semantic_contracts"});
    run_tolerant(c, {"ALTER TABLE semantic_contracts RENAME COLUMN dataset_uri TO dataset_id"});
    run_ddl(c, {"idx_semantic_contracts_dataset", "semantic_contract_bindings"});

    run_tolerant(c, {"ALTER TABLE dq_rules ADD COLUMN semantic_contract_id TEXT",
                     "ALTER TABLE dq_rules ADD COLUMN semantic_contract_version TEXT",
                     "ALTER TABLE pipeline_runs ADD COLUMN blocked_by_rule_ids TEXT",
                     "ALTER TABLE dq_run_reports ADD COLUMN block_enforced INTEGER NOT NULL DEFAULT 0",
                     "ALTER TABLE dq_run_reports ADD COLUMN violation_count_total INTEGER",
                     "ALTER TABLE dq_run_reports ADD COLUMN quarantine_uri TEXT",
                     "ALTER TABLE dq_run_reports ADD COLUMN quarantine_sample_count INTEGER",
                     "ALTER TABLE pipeline_specs ADD COLUMN default_connection_id TEXT",
                     "ALTER TABLE data_contracts ADD COLUMN migrated_to_semantic_contract_id TEXT"});

    run_ddl(c, {"dq_rule_suggestions"});
    run_tolerant(c, {"ALTER TABLE dq_rule_suggestions RENAME COLUMN dataset_uri TO dataset_id"});
    run_ddl(c, {"idx_dq_rule_suggestions_dataset", "monitor_specs", "alert_events", "idx_alert_events_monitor",
                "pii_column_tags"});
}

// Step 22.
void run_initialisers(const KnowledgeBase& kb) {
    kb.init_semantic_layer_tables();
    kb.init_reasoning_trace_tables();
    kb.init_eval_tables();
    kb.init_nl_drafts_table();
    kb.init_index_tables();
    kb.init_zolan_index_docs_table();
    kb.init_evidence_pack_cache_table();
    kb.init_column_sketches_table();
    kb.init_question_runs_table();
    kb.init_insight_specs_table();
    kb.init_lakehouse_catalog_configs_table();
}

// Step 23: never ends the opening.
void migrate_contracts(const KnowledgeBase& kb) {
    try {
        std::int64_t migrated = migrate_legacy_data_contracts(kb);
        if (migrated > 0)
            std::cerr << "[contracts/legacy_migration] migrated " << migrated << " legacy data_contracts rows\n";
    } catch (const std::exception& e) {
        std::cerr << "[contracts/legacy_migration] non-fatal: " << e.what() << "\n";
    }
}

}  // namespace

KnowledgeBase KnowledgeBase::init(const std::filesystem::path& db_path, memory::PoolOptions options) {
    if (db_path.has_parent_path()) std::filesystem::create_directories(db_path.parent_path());
    KnowledgeBase kb(memory::Pool::open(db_path, options));
    {
        auto conn = kb.acquire();
        Connection& c = *conn;
        create_base_tables(c);
        upgrade_base_tables(c);
        create_second_tables(c);
        create_third_tables(c);
        add_agent_run_context_hash(c);
        create_workspaces_and_seeds(c);
        per_workspace_settings(c);
        create_contract_tables(c);
        key_step_lineage_by_full_pipeline_id(c);
    }
    run_initialisers(kb);
    migrate_contracts(kb);
    return kb;
}

}  // namespace varnoth
