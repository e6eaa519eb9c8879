/*
 * Turns the port setting into a number, and the port and token into the text and JSON shown as the
 * endpoint's status. Malformed port text falls back to the default instead of failing, and the
 * snippet and the status use the same URL. No state is kept between calls.
 */
#include "mcp_server/mcp_config.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace varnoth::mcp_server {

std::uint16_t port_from_text(const std::optional<std::string>& value) {
    if (!value) return kDefaultPort;
    std::string_view text = *value;
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Covers both an empty setting and a lone "+".
    if (text.empty()) return kDefaultPort;
    std::uint32_t port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return kDefaultPort;
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        // Tested after each digit, so long input cannot overflow: port is at most 65535 before a
        // step and so at most 655359 after it.
        if (port > 65535) return kDefaultPort;
    }
    return static_cast<std::uint16_t>(port);
}

std::uint16_t resolved_port() {
    const char* value = std::getenv("VARNOTH_MCP_PORT");
    return port_from_text(value ? std::optional<std::string>(value) : std::nullopt);
}

std::string endpoint_url(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/mcp"; }

std::string client_config_snippet(const std::string& url, const std::optional<std::string>& token) {
    // The values are inserted as they are, so url and token must hold no quote or backslash for
    // the result to be valid JSON.
    std::string text = "{\n  \"mcpServers\": {\n    \"varnoth\": {\n      \"url\": \"" + url + "\"";
    if (token) {
        text += ",\n      \"headers\": {\n        \"Authorization\": \"Bearer " + *token + "\"\n      }";
    }
    text += "\n    }\n  }\n}";
    return text;
}

Json status_json(bool running, std::uint16_t port, const std::optional<std::string>& token, bool stopped_after_start,
                 bool token_kept_for_process) {
    Json out = Json::object();
    std::string url = endpoint_url(port);
    out["running"] = running;
    out["url"] = url;
    out["port"] = port;
    out["claude_desktop_config_snippet"] = client_config_snippet(url, token);
    out["stopped_after_start"] = stopped_after_start;
    out["token_kept_for_process"] = token_kept_for_process;
    return out;
}

}  // namespace varnoth::mcp_server
