// The requests to the identity broker: discovery, the key set, the token endpoint (code and
// refresh grants) and token revocation. Every request has a time-out and goes through the shared
// HTTP client (TLS verified; plain HTTP only to loopback).
#pragma once
#include "common/json.hpp"
#include "common/http_client.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnoth::oidc {

struct BrokerOptions {
    std::string ca_file;  // an extra trust anchor, for tests' own certificates
    std::chrono::milliseconds timeout{20000};
    std::chrono::milliseconds connect_timeout{10000};
    std::function<bool()> cancelled;  // aborts a request in flight (the refresh loop's stop)
};

struct ProviderMetadata {
    std::string issuer;
    std::string authorization_endpoint;
    std::optional<std::string> token_endpoint;
    std::string jwks_uri;
    std::optional<std::string> revocation_endpoint;
};

// The discovery document at "{issuer}.well-known/openid-configuration" ("/" added when the issuer
// lacks it); its issuer must equal the configured one exactly.
ProviderMetadata discover(const std::string& issuer, const BrokerOptions& options);

// The key set as discovery fetches it: a refused status or a document that is not an object fails.
Json fetch_jwks(const std::string& jwks_uri, const BrokerOptions& options);
// The key set as sign-in fetches it: read whatever the status, and parsed as a key set. Errors
// carry the context "fetching JWKS" (no answer), "reading JWKS body" or "parsing JWKS JSON".
Json fetch_sign_in_jwks(const std::string& jwks_uri, const BrokerOptions& options);

// Sends `request`; a failure is rethrown as Error(send_context) when no status arrived, as
// Error(read_context) when the body of an answer could not be read, and as Error(setup_context),
// when one is given, when the client could not be set up; the client's error is the cause.
http::Response send_in_contexts(const http::Request& request, const std::string& send_context,
                                const std::string& read_context,
                                const std::optional<std::string>& setup_context = std::nullopt);

struct TokenResponse {
    std::string access_token;
    std::optional<std::string> token_type;
    std::optional<std::int64_t> expires_in;
    std::optional<std::string> refresh_token;
    std::optional<std::string> id_token;
};

// Strict reading: required keys, exact JSON types, no key given twice. Errors never quote the
// body (it holds tokens).
TokenResponse parse_token_response(std::string_view body, bool id_token_required);

using FormFields = std::vector<std::pair<std::string, std::string>>;
// A form POST accepting JSON, and that request sent.
http::Request form_request(const std::string& url, const FormFields& fields, const BrokerOptions& options);
http::Response post_form(const std::string& url, const FormFields& fields, const BrokerOptions& options);

// The refresh-token grant; the error names the status, never the body.
TokenResponse refresh_grant(const std::string& token_endpoint, const std::string& client_id,
                            const std::string& refresh_token, const BrokerOptions& options);

// RFC 7009 revocation of a refresh token.
void revoke_refresh_token(const std::string& revocation_endpoint, const std::string& client_id,
                          const std::string& refresh_token, const BrokerOptions& options);

}  // namespace varnoth::oidc
