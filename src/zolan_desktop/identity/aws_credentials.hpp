// Finds AWS credentials the way the AWS command-line tools leave them: the environment, the shared
// credentials file, the single-sign-on token cache. No network; secrets are only tested for
// presence and the key id is shown masked.
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnoth::aws_credentials {

// The machine as the discovery sees it; tests hand in their own.
struct Env {
    std::function<std::optional<std::string>(const std::string&)> var;
    std::function<bool(const std::filesystem::path&)> exists;
    std::function<std::string(const std::filesystem::path&)> read_to_string;  // throws on failure
    std::function<Json(const std::filesystem::path&)> read_json;              // throws on failure
    std::function<std::vector<std::filesystem::path>(const std::filesystem::path&)> list_dir;  // throws
    std::function<std::optional<std::filesystem::path>()> aws_dir;            // $HOME/.aws
    std::function<int64_t()> now_unix;

    static Env system();
};

enum class AwsSource { environment_variable, shared_profile, sso_cache };
enum class AwsCredentialKind { static_keys, static_keys_with_session, shared_profile, sso_session };

struct AwsCredentialDetection {
    bool available = false;
    std::optional<AwsSource> source;
    std::optional<std::string> profile;
    std::optional<std::string> path;
    std::optional<std::string> principal_hint;
    std::optional<AwsCredentialKind> credential_kind;
    bool valid = false;
    std::optional<std::string> error;

    // Absent fields are left out.
    Json to_json() const;
};

// The first 4 bytes of the key id and "…"; "(short key)" under 4 bytes.
std::string mask_access_key(const std::string& key_id);

// Seconds since the epoch of an SSO cache "expiresAt" text read as UTC; nothing when it does not
// parse (including any offset other than Z, +0000 or +00:00).
std::optional<int64_t> parse_expires_at(const std::string& text);

AwsCredentialDetection detect_aws_with_env(const Env& env);

}  // namespace varnoth::aws_credentials
