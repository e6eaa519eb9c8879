// The agent tools for pipeline work: checks that only dry-run SQL, echoes of wrangle input, a
// template plan, the mapping validator, and three tools that only queue a proposal.
#pragma once
#include "tool_dispatch/tool_call.hpp"

namespace varnoth {

// pipeline.validate and pipeline.dry_run.
ToolSuccess run_pipeline_check_tool(const ToolCall& call);
ToolSuccess run_pipeline_propose_patch_tool(const ToolCall& call);
// wrangle.validate_schema, wrangle.suggest_casts and wrangle.propose_patch.
ToolSuccess run_wrangle_tool(const ToolCall& call);
ToolSuccess run_transform_apply_template_tool(const ToolCall& call);
ToolSuccess run_mapping_validate_tool(const ToolCall& call);
ToolSuccess run_lake_provision_tool(const ToolCall& call);

}  // namespace varnoth
