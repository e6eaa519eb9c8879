// The fetch_evidence_pack tool: the catalogue, the active engine's schema and the stored column
// sketches gathered into one evidence pack for an outside assistant's question. Writes nothing.
#pragma once
#include "common/json.hpp"
#include "mcp_server/mcp_tools.hpp"

namespace varnoth::mcp_server {

// Its tools/list entry.
Json evidence_tool_definition();

// The tools/call result. Throws RpcError for bad arguments and store failures.
Json fetch_evidence_pack(const ToolState& state, const Json& args);

}  // namespace varnoth::mcp_server
