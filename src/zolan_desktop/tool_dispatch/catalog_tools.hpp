// The agent tools that read the catalog and column lineage, and the one that writes an audit
// event on the run. All read rows their owners stored; none touches an engine.
#pragma once
#include "tool_dispatch/tool_call.hpp"

namespace varnoth {

ToolSuccess run_catalog_list_datasets_tool(const ToolCall& call);
ToolSuccess run_dataset_diff_tool(const ToolCall& call);
ToolSuccess run_freshness_probe_tool(const ToolCall& call);
ToolSuccess run_schema_evolve_preview_tool(const ToolCall& call);
// lineage.trace and lineage.column.list.
ToolSuccess run_lineage_events_tool(const ToolCall& call);
// lineage.column.diff and its alias lineage.column_diff.
ToolSuccess run_lineage_column_diff_tool(const ToolCall& call);
ToolSuccess run_audit_emit_tool(const ToolCall& call);

}  // namespace varnoth
