// Who may talk to the endpoint: loopback Host and Origin only, and the per-install bearer token.
#pragma once
#include "identity/keychain.hpp"

#include <optional>
#include <string>

namespace varnoth::mcp_server {

// "localhost", "127.0.0.1" or "::1", with or without a port ("[::1]:80").
bool host_allowed(const std::string& host);
// An absent Origin is a non-browser client; a present one must name a loopback host.
bool origin_allowed(const std::optional<std::string>& origin);
// "Bearer <token>", compared in constant time.
bool bearer_matches(const std::optional<std::string>& authorization, const std::string& token);

// The install's token from the keychain, made and stored on first use. Throws KeychainError.
std::string load_or_create_token(SecretStore& keychain);

// The token the endpoint takes, and whether it is kept for this process only.
struct EndpointToken {
    std::string value;
    bool process_only = false;
};
// The install's token; on a desktop without a keychain, one made for this process (as the model
// settings keep their key for the run), which a restart replaces: the line logged says so and
// where the token is shown.
EndpointToken endpoint_token(SecretStore& keychain);
// The stored token, or nothing when none was made yet or the keychain cannot be read.
std::optional<std::string> stored_token(SecretStore& keychain);

}  // namespace varnoth::mcp_server
