// Finds Google application-default credentials (one JSON file left by gcloud) and summarises its
// kind with a non-secret principal hint. Keys, client secrets and refresh tokens are never read
// out. The engine sessions call detect_adc when a BigQuery profile has no key of its own.
#pragma once
#include "common/json.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace varnoth::gcloud_adc {

struct Env {
    std::function<std::optional<std::string>(const std::string&)> var;
    std::function<bool(const std::filesystem::path&)> is_file;
    std::function<Json(const std::filesystem::path&)> read_json;  // throws on failure
    std::function<std::optional<std::filesystem::path>()> default_path;

    static Env system();
};

enum class AdcSource { environment_variable, cloud_sdk_config, gcloud_default_path };
enum class AdcCredentialKind { authorized_user, service_account, external_account, impersonated_service_account, unknown };

struct GcloudCredentialDetection {
    bool available = false;
    std::optional<AdcSource> source;
    std::optional<std::string> path;
    std::optional<std::string> principal_hint;
    std::optional<AdcCredentialKind> credential_kind;
    bool valid_json = false;
    std::optional<std::string> error;

    Json to_json() const;  // absent fields are left out
};

// $HOME/.config/gcloud/application_default_credentials.json, or nothing without HOME.
std::optional<std::filesystem::path> default_adc_path_for_host();

// The service account's e-mail inside an impersonation URL (".../serviceAccounts/{email}:method").
std::optional<std::string> extract_impersonation_email(const std::string& url);

GcloudCredentialDetection summarize(const std::filesystem::path& path, AdcSource source, const Env& env);

GcloudCredentialDetection detect_adc_with_env(const Env& env);
GcloudCredentialDetection detect_adc();  // the real machine

}  // namespace varnoth::gcloud_adc
