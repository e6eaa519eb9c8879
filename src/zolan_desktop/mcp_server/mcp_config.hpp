// Where the endpoint listens and what the settings panel shows about it.
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth::mcp_server {

inline constexpr std::uint16_t kDefaultPort = 53180;

// An optional "+" then ASCII digits, 0..65535; anything else (or no value) gives the default.
std::uint16_t port_from_text(const std::optional<std::string>& value);
// Reads VARNOTH_MCP_PORT at each call.
std::uint16_t resolved_port();

std::string endpoint_url(std::uint16_t port);

// The client configuration: seven lines, or eleven with the bearer header when a token is given.
std::string client_config_snippet(const std::string& url, const std::optional<std::string>& token);

// The answer of mcp_server_status; `stopped_after_start` tells an endpoint that served and then
// stopped from one that never started, `token_kept_for_process` a token no keychain holds, which
// a restart replaces.
Json status_json(bool running, std::uint16_t port, const std::optional<std::string>& token, bool stopped_after_start,
                 bool token_kept_for_process);

}  // namespace varnoth::mcp_server
