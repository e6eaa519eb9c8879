// The connection wizard's view of cloud credentials already on the machine: hints and non-secret
// settings for one connector (detection), and the secret material itself for storing as a
// profile's keychain secret (collection). Collection serves only a connector of a known cloud
// family, so a database profile never receives cloud keys.
#pragma once
#include "common/json.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varnoth::cloud_credentials {

struct Env {
    std::function<std::optional<std::string>(const std::string&)> var;
    std::function<bool(const std::filesystem::path&)> exists;
    std::function<std::string(const std::filesystem::path&)> read_to_string;  // throws on failure
    std::function<std::optional<std::filesystem::path>()> home;

    static Env system();
};

struct DetectedCloudCredentialSnapshot {
    std::string provider;  // "gcp", "aws" or "generic"
    std::vector<std::string> source_hints;
    std::map<std::string, std::string> public_config;

    bool detected() const { return !source_hints.empty(); }
    Json to_json() const;
};

DetectedCloudCredentialSnapshot detect_cloud_credentials(const std::string& connector_id, const Env& env);

enum class CloudFamily { aws, google };

// The one family a connector id belongs to: Google when it names "gcp" or "bigquery", AWS when
// it names "aws", "s3" or "redshift" (case-insensitive); nothing for any other id or one naming both.
std::optional<CloudFamily> credential_family(const std::string& connector_id);

// Secret fields keyed as the engine sessions read them: "access_key_id", "secret_access_key",
// "session_token" (AWS) or "credentials_json" (Google). Missing or unreadable sources are skipped.
using SecretSet = std::map<std::string, std::string>;
SecretSet collect_cloud_secrets(CloudFamily family, const Env& env);

// Compact JSON object, members in ascending key order.
std::string secret_set_json(const SecretSet& secrets);

}  // namespace varnoth::cloud_credentials
