// The agent tools over the document corpus. The three that change it write only when a person
// approved the step; otherwise they report what they would store.
#pragma once
#include "tool_dispatch/tool_call.hpp"

#include <cstdint>
#include <string_view>

namespace varnoth {

// {"sections": [{"index", "preview", "chars"}], "section_count"}: the text split at "\n\n", each
// piece trimmed, empty pieces dropped, at most `max_sections` (0 counts as 1, at most 64).
Json unstructured_outline(std::string_view text, std::uint64_t max_sections);

ToolSuccess run_unstructured_parse_tool(const ToolCall& call);
ToolSuccess run_unstructured_retrieve_tool(const ToolCall& call);
ToolSuccess run_unstructured_chunk_tool(const ToolCall& call);
ToolSuccess run_unstructured_index_tool(const ToolCall& call);
ToolSuccess run_unstructured_ingest_tool(const ToolCall& call);

}  // namespace varnoth
