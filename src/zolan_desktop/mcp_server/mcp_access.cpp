/*
 * Decides whether a request may reach the endpoint, from its Host, Origin and Authorization
 * values, and supplies the bearer token it must carry. The Host and Origin checks share one path:
 * the port is cut off, then the name is compared with three loopback names. The token sits in the
 * keychain under one fixed role, workspace and key, so reading and creating it address the same
 * entry.
 */
#include "mcp_server/mcp_access.hpp"

#include "common/ascii_case.hpp"
#include "common/crypto.hpp"
#include "memory/secret_store.hpp"

#include <openssl/crypto.h>

#include <iostream>
#include <memory>

namespace varnoth::mcp_server {

namespace {

constexpr const char* kRole = "mcp";
constexpr const char* kWorkspace = "default";
constexpr const char* kKey = "bearer_token";

bool loopback_name(const std::string& name) {
    std::string n = text::ascii_lower(name);
    return n == "localhost" || n == "127.0.0.1" || n == "::1";
}

// The host part of "host", "host:port", "[v6]" or "[v6]:port"; a bare v6 address stays whole.
std::string strip_port(const std::string& authority) {
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string::npos) return authority;
        std::string rest = authority.substr(close + 1);
        // Only a colon may follow the bracket: "[::1]:80" gives "::1", while "[::1]x" comes back
        // whole and then matches no loopback name.
        if (!rest.empty() && rest.front() != ':') return authority;
        return authority.substr(1, close - 1);
    }
    auto colon = authority.find(':');
    // A single colon marks a port; a second one means a bare v6 address, so "::1" is not cut down
    // to an empty name.
    if (colon != std::string::npos && authority.find(':', colon + 1) == std::string::npos) {
        return authority.substr(0, colon);
    }
    return authority;
}

// A shared non-owning handle, so WorkspaceSecrets can address the caller's keychain.
memory::WorkspaceSecrets secrets_of(SecretStore& keychain) {
    // The empty deleter leaves ownership with the caller, so the keychain must outlive the
    // returned object.
    return memory::WorkspaceSecrets(std::shared_ptr<SecretStore>(&keychain, [](SecretStore*) {}));
}

std::string new_token() { return crypto::base64url_encode(crypto::random_bytes(32)); }

}  // namespace

bool host_allowed(const std::string& host) { return loopback_name(strip_port(host)); }

bool origin_allowed(const std::optional<std::string>& origin) {
    if (!origin) return true;
    auto scheme_end = origin->find("://");
    if (scheme_end == std::string::npos) return false;
    std::string scheme = text::ascii_lower(origin->substr(0, scheme_end));
    if (scheme != "http" && scheme != "https") return false;
    std::string authority = origin->substr(scheme_end + 3);
    if (authority.find_first_of("/?#@") != std::string::npos) return false;
    return host_allowed(authority);
}

bool bearer_matches(const std::optional<std::string>& authorization, const std::string& token) {
    static const std::string prefix = "Bearer ";
    if (!authorization || token.empty() || authorization->rfind(prefix, 0) != 0) return false;
    std::string_view given = std::string_view(*authorization).substr(prefix.size());
    // CRYPTO_memcmp reads token.size() bytes from both sides, so the lengths must be equal before
    // it runs.
    if (given.size() != token.size()) return false;
    return CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

std::string load_or_create_token(SecretStore& keychain) {
    auto secrets = secrets_of(keychain);
    // An empty stored value counts as absent and is overwritten with a new token.
    if (auto existing = secrets.get(kRole, kWorkspace, kKey); existing && !existing->empty()) return *existing;
    std::string token = new_token();
    secrets.put(kRole, kWorkspace, kKey, token);
    return token;
}

EndpointToken endpoint_token(SecretStore& keychain) {
    try {
        return {load_or_create_token(keychain), false};
    } catch (const KeychainError& e) {
        std::cerr << "[mcp-server] keychain unavailable (" << e.what()
                  << "): the access token is kept for this process only, and a restart makes a new one; it is "
                     "shown in the client configuration of Settings > MCP Server\n";
        // If storing was the step that failed, the token made there is dropped and this is a
        // different one.
        return {new_token(), true};
    }
}

std::optional<std::string> stored_token(SecretStore& keychain) {
    try {
        return secrets_of(keychain).get(kRole, kWorkspace, kKey);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace varnoth::mcp_server
