// Saved connection profiles turned into live engines: the profile row of the active workspace,
// its keychain secret, and the provider's builder.
#pragma once
#include "memory/rows/meta_identity_rows.hpp"
#include "sessions/engine_factory.hpp"

#include <map>
#include <optional>
#include <string>

namespace varnoth {

class KnowledgeBase;
class SecretStore;

using SecretMap = std::map<std::string, std::string>;

struct LoadedProfile {
    memory::ConnectionProfileRow row;
    SecretMap secrets;
    // Changes whenever the profile's settings, workspace or secret change (see CachedEngine).
    std::string stamp;
};

// The profile `profile_key` of `workspace_id` (the active workspace when none is given), and its
// decoded secret. Throws "Connection profile '{}' not found" and the keychain's own errors.
// `context` names the caller in the warning logged for a secret that is not a JSON object of texts.
LoadedProfile load_profile_by_key(const KnowledgeBase& kb, SecretStore& keychain, const std::string& profile_key,
                                  const char* context,
                                  const std::optional<std::string>& workspace_id = std::nullopt);

// A secret text as a map of texts; nothing (and the reason) when it is not a JSON object of texts.
std::optional<SecretMap> decode_secret_map(const std::string& text, std::string* reason = nullptr);

struct ProfileEngine {
    std::vector<std::string> tables;
    std::shared_ptr<QueryEngine> engine;
    std::string label;  // "postgres", "redshift", "local" ...
};

// Builds and probes the engine the profile's provider names. Failures are one message each.
ProfileEngine build_engine_from_profile(const memory::ConnectionProfileRow& row, const SecretMap& secrets);

// The batch parameters an activated BigQuery profile leaves behind: "project_id" and "dataset"
// of its configuration (exactly those keys) and its "credentials_json" secret.
BigQueryBatchParams profile_bigquery_batch_params(const memory::ConnectionProfileRow& row, const SecretMap& secrets);

// Readers of a profile's public configuration.
std::string first_config_string(const Json& config, std::initializer_list<const char*> keys);
uint16_t profile_port(const Json& config, uint16_t fallback);

}  // namespace varnoth
