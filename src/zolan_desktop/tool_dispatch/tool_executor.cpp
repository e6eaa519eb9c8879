/*
 * Turns a tool name into a function call and the outcome into a value. The table maps names to
 * functions; execute_agent_tool_base fills in the workspace, finds the entry and runs it on its
 * own copy of the call. The result is one variant, either a ToolSuccess or a string with the
 * failure message, so a caller must test which alternative it holds. The call's human_approved
 * flag is passed on to the tool and not examined here.
 */
#include "tool_dispatch/tool_executor.hpp"

#include "memory/knowledge_base.hpp"
#include "tool_dispatch/catalog_tools.hpp"
#include "tool_dispatch/context_tools.hpp"
#include "tool_dispatch/corpus_tools.hpp"
#include "tool_dispatch/display_tools.hpp"
#include "tool_dispatch/governance_tools.hpp"
#include "tool_dispatch/llm_settings_tools.hpp"
#include "tool_dispatch/pipeline_tools.hpp"
#include "tool_dispatch/query_tools.hpp"
#include "tool_dispatch/schema_tools.hpp"
#include "tool_dispatch/snapshot_tools.hpp"
#include "tool_dispatch/sql_tools.hpp"

#include <functional>
#include <map>

namespace varnoth {

namespace {

using Arm = std::function<ToolSuccess(const ToolCall&)>;

// The table is built on the first call and only read afterwards; the language guarantees a single
// build even when threads arrive together. Names may share a function, which can still tell them
// apart by call.tool_name: lineage.column.diff and lineage.column_diff, for example, lead to the
// same one. A name listed twice would still compile, but the map keeps just one entry for it.
const std::map<std::string, Arm, std::less<>>& arms() {
    static const std::map<std::string, Arm, std::less<>> table = {
        {"generate_sql", run_generate_sql_tool},
        {"validate_sql_plan", run_validate_sql_plan_tool},
        {"execute_query", run_execute_query_tool},
        {"sample.representative", run_sample_representative_tool},
        {"sql.explain_plan", run_sql_explain_plan_tool},
        {"context.assemble", run_context_assemble_tool},
        {"context.retrieve_documents", run_context_retrieve_documents_tool},
        {"cost.estimate", run_cost_estimate_tool},
        {"sql.rewrite", run_sql_rewrite_tool},
        {"decompose_analysis", run_decompose_analysis_tool},
        {"execute_decomposed_analysis", run_execute_decomposed_analysis_tool},
        {"profile.column", run_profile_column_tool},
        {"entity.resolve", run_entity_resolve_tool},
        {"join.suggest", run_join_suggest_tool},
        {"metric.compute", run_metric_compute_tool},
        {"metric.validate", run_metric_validate_tool},
        {"chart.render", run_chart_render_tool},
        {"chart.recommend", run_chart_recommend_tool},
        {"dashboard.draft", run_dashboard_draft_tool},
        {"narrate.caption", run_narrate_caption_tool},
        {"citation.bind", run_citation_bind_tool},
        {"layout.snapshot", run_layout_snapshot_tool},
        {"publish.embed_bundle", run_publish_embed_bundle_tool},
        {"dashboard.auto", run_dashboard_auto_tool},
        {"catalog.list_datasets", run_catalog_list_datasets_tool},
        {"dataset.diff", run_dataset_diff_tool},
        {"freshness.probe", run_freshness_probe_tool},
        {"schema.evolve_preview", run_schema_evolve_preview_tool},
        {"snapshot.list", run_snapshot_list_tool},
        {"snapshot.diff", run_snapshot_diff_tool},
        {"time_travel", run_time_travel_tool},
        {"lineage.trace", run_lineage_events_tool},
        {"lineage.column.list", run_lineage_events_tool},
        {"lineage.column.diff", run_lineage_column_diff_tool},
        {"lineage.column_diff", run_lineage_column_diff_tool},
        {"audit.emit", run_audit_emit_tool},
        {"unstructured.parse", run_unstructured_parse_tool},
        {"unstructured.retrieve", run_unstructured_retrieve_tool},
        {"unstructured.chunk", run_unstructured_chunk_tool},
        {"unstructured.index", run_unstructured_index_tool},
        {"unstructured.ingest", run_unstructured_ingest_tool},
        {"llm.workspace_settings", run_llm_workspace_settings_tool},
        {"llm.select_adapter", run_llm_select_adapter_tool},
        {"llm.set_accuracy_mode", run_llm_set_accuracy_mode_tool},
        {"policy.define", run_policy_tool},
        {"policy.compile", run_policy_tool},
        {"policy.simulate_impact", run_policy_tool},
        {"policy.check", run_policy_tool},
        {"dq.run_checks", run_dq_run_checks_tool},
        {"dq.propose_rule", run_dq_propose_rule_tool},
        {"dq_gate.validate", run_dq_gate_validate_tool},
        {"pii.classify", run_pii_tool},
        {"pii.propose_masking", run_pii_tool},
        {"pipeline.validate", run_pipeline_check_tool},
        {"pipeline.dry_run", run_pipeline_check_tool},
        {"pipeline.propose_patch", run_pipeline_propose_patch_tool},
        {"wrangle.validate_schema", run_wrangle_tool},
        {"wrangle.suggest_casts", run_wrangle_tool},
        {"wrangle.propose_patch", run_wrangle_tool},
        {"transform.apply_template", run_transform_apply_template_tool},
        {"mapping.validate", run_mapping_validate_tool},
        {"lake.provision", run_lake_provision_tool},
    };
    return table;
}

}  // namespace

std::variant<std::string, ToolSuccess> execute_agent_tool_base(ToolCall call) {
    try {
        // Sits inside the try so that a failed workspace lookup also comes back as a message. The
        // lookup runs before the name is matched, and since call is a copy, the caller's own
        // workspace_id stays empty.
        if (call.workspace_id.empty()) call.workspace_id = call.kb->get_active_workspace_id();
        auto arm = arms().find(call.tool_name);
        // Matching is exact and case-sensitive, so "Generate_SQL" is unknown. The message goes out
        // through the same string alternative as a tool's own failure.
        if (arm == arms().end()) return "Unknown agent tool: " + call.tool_name;
        return arm->second(call);
    } catch (const std::exception& e) {
        // The text is copied because what() points into an exception that may be gone once the
        // handler ends. Something thrown that does not derive from std::exception is not caught
        // and leaves the function.
        return std::string(e.what());
    }
}

}  // namespace varnoth
