// The loopback MCP endpoint as the settings panel sees it.
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "identity/desktop_keychain.hpp"
#include "mcp_server/mcp_access.hpp"
#include "mcp_server/mcp_config.hpp"
#include "mcp_server/mcp_endpoint.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

void register_mcp_commands(CommandRegistry& registry) {
    registry.add("mcp_server_status", [](const CommandContext&, const Args&) -> Json {
        auto status = mcp_server::process_endpoint_status();
        std::uint16_t port = status.running ? status.port : mcp_server::resolved_port();
        // The token the endpoint took, kept for this process where no keychain held it.
        const auto token = status.token ? status.token : mcp_server::stored_token(*desktop_keychain());
        return mcp_server::status_json(status.running, port, token, status.stopped_after_start,
                                       status.token_process_only);
    });
}

}  // namespace varnoth
