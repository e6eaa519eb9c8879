#include "identity/gcloud_adc.hpp"

#include "identity/env_lookup.hpp"
#include "identity/host_files.hpp"
#include "common/unicode_text.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::gcloud_adc {
namespace {

const char* source_name(AdcSource s) {
    switch (s) {
        case AdcSource::environment_variable: return "environment_variable";
        case AdcSource::cloud_sdk_config: return "cloud_sdk_config";
        case AdcSource::gcloud_default_path: return "gcloud_default_path";
    }
    return "";
}

const char* kind_name(AdcCredentialKind k) {
    switch (k) {
        case AdcCredentialKind::authorized_user: return "authorized_user";
        case AdcCredentialKind::service_account: return "service_account";
        case AdcCredentialKind::external_account: return "external_account";
        case AdcCredentialKind::impersonated_service_account: return "impersonated_service_account";
        case AdcCredentialKind::unknown: return "unknown";
    }
    return "";
}

using env_lookup::non_blank_var;

std::string missing_file_error(AdcSource source, const std::string& path) {
    switch (source) {
        case AdcSource::environment_variable:
            return "$GOOGLE_APPLICATION_CREDENTIALS points at " + path + ", but the file does not exist";
        case AdcSource::cloud_sdk_config:
            return "$CLOUDSDK_CONFIG resolves to " + path +
                   ", but the file does not exist — run `gcloud auth application-default login`";
        case AdcSource::gcloud_default_path:
            return "no ADC file at " + path + " — run `gcloud auth application-default login` to create one";
    }
    return "";
}

}  // namespace

Json GcloudCredentialDetection::to_json() const {
    Json j = Json::object();
    j["available"] = available;
    if (source) j["source"] = source_name(*source);
    if (path) j["path"] = *path;
    if (principal_hint) j["principal_hint"] = *principal_hint;
    if (credential_kind) j["credential_kind"] = kind_name(*credential_kind);
    j["valid_json"] = valid_json;
    if (error) j["error"] = *error;
    return j;
}

std::optional<std::filesystem::path> default_adc_path_for_host() {
    return env_lookup::under_home(std::filesystem::path(".config") / "gcloud" / "application_default_credentials.json");
}

std::optional<std::string> extract_impersonation_email(const std::string& url) {
    static const std::string kMarker = "/serviceAccounts/";
    const size_t at = url.find(kMarker);
    if (at == std::string::npos) return std::nullopt;
    const size_t start = at + kMarker.size();
    const size_t next = url.find(kMarker, start);
    std::string email = url.substr(start, next == std::string::npos ? std::string::npos : next - start);
    email = email.substr(0, email.find(':'));
    if (email.empty()) return std::nullopt;
    return email;
}

GcloudCredentialDetection summarize(const std::filesystem::path& path, AdcSource source, const Env& env) {
    GcloudCredentialDetection d;
    d.source = source;
    d.path = text::lossy_utf8(path.string());
    if (!env.is_file(path)) {
        d.error = missing_file_error(source, *d.path);
        return d;
    }
    Json doc;
    try {
        doc = env.read_json(path);
    } catch (const std::exception&) {
    }
    if (!doc.is_object()) {
        d.error = "ADC file exists but failed to parse as JSON";
        return d;
    }
    d.available = d.valid_json = true;
    // Only these descriptive members are read; the secret ones are never looked at.
    auto member = [&](const char* name) -> std::optional<std::string> {
        auto it = doc.find(name);
        if (it == doc.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    const std::string type = member("type").value_or("");
    if (type == "authorized_user") {
        d.credential_kind = AdcCredentialKind::authorized_user;
        if (auto account = member("account")) d.principal_hint = account;
        else if (auto client = member("client_id")) d.principal_hint = "client_id=" + *client;
    } else if (type == "service_account") {
        d.credential_kind = AdcCredentialKind::service_account;
        d.principal_hint = member("client_email");
    } else if (type == "external_account") {
        d.credential_kind = AdcCredentialKind::external_account;
        d.principal_hint = member("audience");
    } else if (type == "impersonated_service_account") {
        d.credential_kind = AdcCredentialKind::impersonated_service_account;
        if (auto url = member("service_account_impersonation_url")) d.principal_hint = extract_impersonation_email(*url);
    } else {
        d.credential_kind = AdcCredentialKind::unknown;
    }
    return d;
}

GcloudCredentialDetection detect_adc_with_env(const Env& env) {
    if (auto file = non_blank_var(env, "GOOGLE_APPLICATION_CREDENTIALS"))
        return summarize(*file, AdcSource::environment_variable, env);
    if (auto dir = non_blank_var(env, "CLOUDSDK_CONFIG"))
        return summarize(std::filesystem::path(*dir) / "application_default_credentials.json",
                         AdcSource::cloud_sdk_config, env);
    if (auto path = env.default_path()) return summarize(*path, AdcSource::gcloud_default_path, env);
    GcloudCredentialDetection d;
    d.error = "could not resolve a home directory; set GOOGLE_APPLICATION_CREDENTIALS to a JSON path";
    return d;
}

GcloudCredentialDetection detect_adc() { return detect_adc_with_env(Env::system()); }

Env Env::system() {
    Env env;
    env.var = host::env_var;
    env.is_file = host::is_file;
    env.read_json = host::read_json;
    env.default_path = default_adc_path_for_host;
    return env;
}

}  // namespace varnoth::gcloud_adc
