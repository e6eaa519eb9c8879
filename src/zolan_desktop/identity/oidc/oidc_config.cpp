/*
 * Turns environment variables into the broker's client settings and maps provider names to the
 * broker's identifiers. auth0_config() decides whether sign-in is configured, and for_auth0()
 * builds issuer and scopes from its result. The provider functions all read one constant table,
 * and nothing here keeps state between calls, so a changed variable is seen at the next call.
 */
#include "identity/oidc/oidc_config.hpp"

#include "common/ascii_case.hpp"
#include "common/unicode_text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace varnoth::oidc {

std::string env_or(const char* name, std::string_view fallback) {
    const char* value = std::getenv(name);
    if (!value) return std::string(fallback);
    std::string text(value);
    // A variable set to an empty string is valid and is returned as "", not as the fallback;
    // auth0_config() then treats it as not configured.
    if (!text::is_valid_utf8(text)) return std::string(fallback);
    return text;
}

namespace {

bool usable(const std::string& value) { return !value.empty() && value.rfind("REPLACE_", 0) != 0; }

struct ProviderInfo {
    ProviderId id;
    std::string_view wire;
    std::string_view display;
    std::string_view hint;
    std::array<std::string_view, 3> names;  // accepted names, lower case; empty slots unused
};

// Rows must stand in the order of ProviderId, because info() uses the enum's value as the index.
constexpr std::array<ProviderInfo, 3> kProviders{{
    {ProviderId::Google, "google", "Google", "google-oauth2", {"google", "", ""}},
    {ProviderId::Microsoft, "microsoft", "Microsoft", "windowslive", {"msft", "azure", "microsoft"}},
    {ProviderId::GitHub, "github", "GitHub", "github", {"gh", "github", ""}},
}};

const ProviderInfo& info(ProviderId id) { return kProviders[static_cast<size_t>(id)]; }

}  // namespace

std::optional<Auth0Config> auth0_config() {
    Auth0Config config{env_or(kDomainVariable, kDefaultDomain), env_or(kClientIdVariable, kDefaultClientId)};
    if (!usable(config.domain) || !usable(config.client_id)) return std::nullopt;
    return config;
}

OidcConfig OidcConfig::make(std::string issuer, std::string client_id, std::vector<std::string> scopes) {
    if (std::find(scopes.begin(), scopes.end(), "openid") == scopes.end()) scopes.insert(scopes.begin(), "openid");
    return OidcConfig{std::move(issuer), std::move(client_id), std::move(scopes)};
}

OidcConfig OidcConfig::for_auth0(const Auth0Config& config) {
    return make("https://" + config.domain + "/", config.client_id, {"openid", "email", "profile", "offline_access"});
}

std::optional<ProviderId> parse_provider(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // Case is ignored and aliases count: "Azure" and "MSFT" both give Microsoft, whose wire id is
    // "microsoft".
    const std::string lowered = text::ascii_lower(text);
    for (const auto& provider : kProviders)
        for (auto name : provider.names)
            if (!name.empty() && name == lowered) return provider.id;
    return std::nullopt;
}

std::string_view provider_wire_id(ProviderId id) { return info(id).wire; }
std::string_view provider_display_name(ProviderId id) { return info(id).display; }
std::string_view provider_broker_hint(ProviderId id) { return info(id).hint; }

Json list_providers() {
    // Read once, since all providers go through the same broker and share one answer.
    const bool configured = auth0_config().has_value();
    Json list = Json::array();
    for (const auto& provider : kProviders) {
        Json entry = Json::object();
        entry["id"] = provider.wire;
        entry["display_name"] = provider.display;
        entry["configured"] = configured;
        list.push_back(std::move(entry));
    }
    return list;
}

TimePoint expiry_from_seconds(std::optional<std::int64_t> seconds, TimePoint now) {
    // Anything beyond a century is a broker bug, not a lifetime; the usual hour stands in.
    constexpr std::int64_t kMax = 100LL * 366 * 24 * 3600;
    std::int64_t lifetime = 3600;
    // Zero is kept and expires at once; a negative value gets the hour. The cap of 3,162,240,000 s
    // also keeps the sum within a 64-bit nanosecond count, which ends in the year 2262.
    if (seconds && *seconds >= 0 && *seconds <= kMax) lifetime = *seconds;
    return now + std::chrono::seconds(lifetime);
}

TimePoint now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(Clock::now()); }

}  // namespace varnoth::oidc
