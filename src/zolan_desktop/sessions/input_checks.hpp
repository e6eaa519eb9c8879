// Checks of connection input and the cleaning of connection errors before they reach the page.
// Pure functions: no state, no locks, no I/O.
#pragma once
#include "common/json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnoth {

// Each looks at the trimmed text and throws InvalidInput with the page's message.
void validate_host(std::string_view host);          // "Host is required", "Host name exceeds maximum length"
void validate_database(std::string_view database);  // "Database name is required"
void validate_mongo_uri(std::string_view uri);      // "Connection URI is required", "... must start with ..."

// The secret values a message must never show: every non-empty value of a profile's secret map
// (or of a configure command's secret arguments), and the string members of values that are
// JSON objects (a service-account key's private key, for instance).
class SecretValues {
public:
    SecretValues() = default;
    void add(std::string_view value);
    bool empty() const { return values_.empty(); }
    // Each value replaced by "[REDACTED]", longest first so a value inside another goes with it.
    // A value under 8 bytes is replaced only where it stands as a whole token, not inside a word
    // or number ("5" stays in "HTTP 500").
    std::string redact(std::string text) const;

private:
    std::vector<std::string> values_;
};

// Removes a URI's password ("://user:[REDACTED]@"), runs of 48 or more token characters, and
// every known secret value.
std::string sanitize_connection_error(std::string_view message, const SecretValues& secrets = {});

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// ("Authorization", "Bearer {token}") first when a token is given, then the members of the extra
// headers object in their order. Throws InvalidInput on bad extra headers.
HeaderPairs rest_json_header_pairs(const std::optional<std::string>& bearer_token,
                                   const std::optional<std::string>& extra_headers_json);

// The secrets of a REST endpoint: every header value (the bearer token's "Bearer {token}" and the
// extra headers are all credentials) and its part after the first space ("Bearer", "Basic" and
// the like), and the URL's "user:token" and its token.
SecretValues rest_json_secrets(const HeaderPairs& headers, std::string_view url);

// Where a table of the active engine lives, as a URI of the engine's kind.
std::string build_sink_uri(const std::optional<std::string>& engine_kind,
                           const std::optional<std::string>& settings_json, std::string_view table);

// "ds_" then the table name lower-cased with every run of other characters as one "_".
std::string sanitize_dataset_id(std::string_view table);

struct RegisteredBronzeDataset {
    std::string dataset_id;
    std::string name;
    std::string sink_uri;

    Json to_json() const;
};

}  // namespace varnoth
