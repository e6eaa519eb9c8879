// The knowledge base's DDL, kept as named statements grouped by table family. The opening
// sequence (opening.cpp) runs them by name in its own order, so each family file only says what
// its tables look like.
//
// Names: a table's CREATE TABLE under the table name ("catalog_datasets"), an index under the
// index name ("idx_catalog_datasets_layer_name"), other statements under a descriptive key
// ("seed:run_targets"). Column additions for older files (tolerant ALTERs) stay in opening.cpp.
#pragma once
#include <span>
#include <string_view>

namespace varnoth::ddl {

struct Statement {
    std::string_view name;
    std::string_view sql;
};

// One function per table family.
std::span<const Statement> meta_identity();        // schema_meta, identity_sessions, workspaces, connection_profiles
std::span<const Statement> preferences();          // preference and workspace-settings tables (both forms)
std::span<const Statement> documents();            // knowledge, semantic_model, data_profile, insight_catalog
std::span<const Statement> agent_runs();
std::span<const Statement> proposals();
std::span<const Statement> query_jobs();
std::span<const Statement> llm_cache();
std::span<const Statement> workspace_sync();
std::span<const Statement> lineage_events();
std::span<const Statement> corpus();
std::span<const Statement> initialiser_tables();   // tables created by other subsystems' initialisers
std::span<const Statement> catalog();
std::span<const Statement> column_lineage();
std::span<const Statement> pipeline_specs();
std::span<const Statement> pipeline_runs();
std::span<const Statement> dry_run_and_run_targets();
std::span<const Statement> governance();
std::span<const Statement> dashboards();
std::span<const Statement> contracts_monitors();

// The statement of that name from any family; throws std::logic_error when it does not exist.
std::string_view statement(std::string_view name);

}  // namespace varnoth::ddl
