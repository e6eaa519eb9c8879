// One registrar per feature: each adds that feature's handlers to the registry.
// Add the declaration here and the call in register_all.cpp when a feature lands.
#pragma once

namespace varnoth {

// A forward declaration is enough because the functions below only take a reference. Sources that
// call registry.add include dispatch/command_registry.hpp for the full type.
class CommandRegistry;

// All registrars share this shape: they fill the registry passed in and return nothing. Each must
// be defined in namespace varnoth with external linkage; a definition inside an unnamed namespace
// would leave the call in register_all.cpp unresolved at link time.
void register_shell_commands(CommandRegistry& registry);
void register_sessions_commands(CommandRegistry& registry);
void register_sync_commands(CommandRegistry& registry);
void register_nl2sql_commands(CommandRegistry& registry);
void register_identity_commands(CommandRegistry& registry);
void register_engine_commands(CommandRegistry& registry);
void register_workspace_docs_commands(CommandRegistry& registry);
void register_bigquery_commands(CommandRegistry& registry);
void register_dry_run_commands(CommandRegistry& registry);
void register_remote_engine_commands(CommandRegistry& registry);
void register_signin_commands(CommandRegistry& registry);
void register_catalog_commands(CommandRegistry& registry);
// Covers the stored run targets. The commands that submit and poll notebook jobs have their own
// registrar, register_run_target_compute_commands.
void register_run_target_commands(CommandRegistry& registry);
void register_semantic_commands(CommandRegistry& registry);
void register_proposals_commands(CommandRegistry& registry);
void register_llm_commands(CommandRegistry& registry);
void register_contracts_commands(CommandRegistry& registry);
void register_run_target_compute_commands(CommandRegistry& registry);
void register_pipeline_commands(CommandRegistry& registry);
void register_agent_commands(CommandRegistry& registry);
void register_index_commands(CommandRegistry& registry);
void register_runs_commands(CommandRegistry& registry);
// A feature with several groups still declares one registrar here and keeps its group helpers
// inside its own source, as quality and saved content do.
void register_quality_commands(CommandRegistry& registry);
void register_mcp_commands(CommandRegistry& registry);
void register_nl_draft_commands(CommandRegistry& registry);
void register_drafting_commands(CommandRegistry& registry);
void register_outcomes_commands(CommandRegistry& registry);
void register_graph_commands(CommandRegistry& registry);
void register_eval_commands(CommandRegistry& registry);
void register_bi_commands(CommandRegistry& registry);
void register_saved_content_commands(CommandRegistry& registry);
void register_governance_commands(CommandRegistry& registry);
void register_lakehouse_catalog_commands(CommandRegistry& registry);
void register_analytics_commands(CommandRegistry& registry);

}  // namespace varnoth
