// The agent tools that shape what a person sees: a minimal chart spec, a stored layout snapshot,
// and requests to save a dashboard or publish an embed bundle, which only queue a proposal.
#pragma once
#include "tool_dispatch/tool_call.hpp"

namespace varnoth {

ToolSuccess run_chart_render_tool(const ToolCall& call);
// Wrappers of the deterministic outcome builders: the builder's document is the payload.
ToolSuccess run_chart_recommend_tool(const ToolCall& call);
ToolSuccess run_dashboard_draft_tool(const ToolCall& call);
ToolSuccess run_narrate_caption_tool(const ToolCall& call);
ToolSuccess run_citation_bind_tool(const ToolCall& call);
ToolSuccess run_layout_snapshot_tool(const ToolCall& call);
ToolSuccess run_publish_embed_bundle_tool(const ToolCall& call);
// Drafts a dashboard document and only queues it for a person.
ToolSuccess run_dashboard_auto_tool(const ToolCall& call);

}  // namespace varnoth
