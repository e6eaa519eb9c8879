// Who asks for a write. Some writes are the user's alone (the local role, reading a file from
// disk); the paths that act for the user without asking them are told apart so they can be
// refused.
#pragma once
#include <string_view>

namespace varnoth {

enum class WriteOrigin {
    page,            // the user, through the app's own window
    agent_tool,      // a tool call made by the agent
    workspace_sync,  // a pull from a shared workspace
    mcp_endpoint,    // a client of the local MCP endpoint
};

inline std::string_view write_origin_name(WriteOrigin origin) {
    switch (origin) {
        case WriteOrigin::page: return "the app";
        case WriteOrigin::agent_tool: return "an agent tool";
        case WriteOrigin::workspace_sync: return "workspace sync";
        case WriteOrigin::mcp_endpoint: return "the MCP endpoint";
    }
    return "an unknown caller";
}

}  // namespace varnoth
