// The identity broker's settings and the OpenID Connect client settings built from them, the
// identity providers the broker is asked to go to, and the expiry rule shared by sign-in and
// refresh.
#pragma once
#include "common/json.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::oidc {

inline constexpr const char* kDomainVariable = "VARNOTH_AUTH0_DOMAIN";
inline constexpr const char* kClientIdVariable = "VARNOTH_AUTH0_CLIENT_ID";
// The shipped defaults: sign-in stays off until a deployment sets both variables, so nothing
// contacts an outside broker by accident.
inline constexpr const char* kDefaultDomain = "REPLACE_WITH_AUTH0_TENANT_DOMAIN";
inline constexpr const char* kDefaultClientId = "REPLACE_WITH_AUTH0_CLIENT_ID_32CH";

using Clock = std::chrono::system_clock;
using TimePoint = std::chrono::time_point<Clock, std::chrono::nanoseconds>;

// The environment variable's value, or `fallback` when it is unset or not UTF-8.
std::string env_or(const char* name, std::string_view fallback);

struct Auth0Config {
    std::string domain;
    std::string client_id;
};

// The broker settings, or nothing when sign-in is not configured: a value beginning with
// "REPLACE_", or an empty one (an empty domain would give the issuer "https:///").
std::optional<Auth0Config> auth0_config();

struct OidcConfig {
    std::string issuer;  // always ends with "/" for the broker
    std::string client_id;
    std::vector<std::string> scopes;

    // Puts "openid" first unless it is already among the scopes.
    static OidcConfig make(std::string issuer, std::string client_id, std::vector<std::string> scopes);
    static OidcConfig for_auth0(const Auth0Config& config);
};

enum class ProviderId { Google, Microsoft, GitHub };

std::optional<ProviderId> parse_provider(std::string_view text);
std::string_view provider_wire_id(ProviderId id);
std::string_view provider_display_name(ProviderId id);
// The broker's `connection` hint that skips its own chooser.
std::string_view provider_broker_hint(ProviderId id);

// [{id, display_name, configured}] for Google, Microsoft and GitHub.
Json list_providers();

// Now plus the given lifetime, or plus 3600 s when there is none (or it is absurdly large).
TimePoint expiry_from_seconds(std::optional<std::int64_t> seconds, TimePoint now);
TimePoint now();

}  // namespace varnoth::oidc
