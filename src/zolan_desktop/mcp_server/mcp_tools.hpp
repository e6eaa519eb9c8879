// The endpoint's tools: their definitions for tools/list and their answers for tools/call.
#pragma once
#include "app/app_state.hpp"
#include "common/json.hpp"

#include <memory>
#include <stdexcept>
#include <string>

namespace varnoth::mcp_server {

// A failure answered as a JSON-RPC error rather than a tool result.
struct RpcError : std::runtime_error {
    RpcError(int code, const std::string& message) : std::runtime_error(message), code(code) {}
    int code;
};

inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

struct ToolState {
    std::shared_ptr<Guarded<KnowledgeBaseRef>> knowledge_base;
    std::shared_ptr<Guarded<EngineRef>> active_engine;
};

// {"tools": [...]} with names, descriptions and input schemas.
Json tools_list();

// The tools/call result {content:[{type:"text",text}], isError}. Throws RpcError.
Json call_tool(const ToolState& state, const std::string& name, const Json& arguments);

}  // namespace varnoth::mcp_server
