/*
 * Fills one command registry by calling the registrar of each feature in turn, passing the same
 * reference to all of them. The registrars add named handlers, and the handlers do their work
 * later, when a command is dispatched. A registrar that is declared but not called here still
 * compiles and links; its commands are simply absent from the registry.
 */
#include "commands/registrars.hpp"
#include "dispatch/command_registry.hpp"

namespace varnoth {

// The calls stand in the same order as the declarations in registrars.hpp, so comparing the two
// lists shows a forgotten one.
void register_all_commands(CommandRegistry& registry) {
    register_shell_commands(registry);
    register_sessions_commands(registry);
    register_sync_commands(registry);
    register_nl2sql_commands(registry);
    register_identity_commands(registry);
    register_engine_commands(registry);
    register_workspace_docs_commands(registry);
    register_bigquery_commands(registry);
    register_dry_run_commands(registry);
    register_remote_engine_commands(registry);
    register_signin_commands(registry);
    register_catalog_commands(registry);
    register_run_target_commands(registry);
    register_semantic_commands(registry);
    register_proposals_commands(registry);
    register_llm_commands(registry);
    register_contracts_commands(registry);
    register_run_target_compute_commands(registry);
    register_pipeline_commands(registry);
    register_agent_commands(registry);
    register_index_commands(registry);
    register_runs_commands(registry);
    register_quality_commands(registry);
    register_mcp_commands(registry);
    register_nl_draft_commands(registry);
    register_drafting_commands(registry);
    register_outcomes_commands(registry);
    register_graph_commands(registry);
    register_eval_commands(registry);
    register_bi_commands(registry);
    register_saved_content_commands(registry);
    register_governance_commands(registry);
    register_lakehouse_catalog_commands(registry);
    register_analytics_commands(registry);
}

}  // namespace varnoth
