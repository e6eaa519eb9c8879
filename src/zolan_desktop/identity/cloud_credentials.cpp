#include "identity/cloud_credentials.hpp"

#include "identity/env_lookup.hpp"
#include "identity/host_files.hpp"
#include "common/unicode_text.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::cloud_credentials {
namespace {

struct Classification {
    bool google = false;
    bool aws = false;
};

Classification classify(const std::string& connector_id) {
    const std::string id = text::to_lower(connector_id);
    auto has = [&](const char* s) { return id.find(s) != std::string::npos; };
    return {has("gcp") || has("bigquery"), has("aws") || has("s3") || has("redshift")};
}

using text::non_blank;
using env_lookup::non_blank_var;

// The first variable when it is set at all (even blank), otherwise the second.
std::optional<std::string> first_set(const Env& env, const char* first, const char* second) {
    auto v = env.var(first);
    return non_blank(v ? v : env.var(second));
}

std::string path_text(const std::filesystem::path& p) { return text::lossy_utf8(p.string()); }

const std::filesystem::path kAwsCredentials = std::filesystem::path(".aws") / "credentials";
const std::filesystem::path kAwsConfig = std::filesystem::path(".aws") / "config";
const std::filesystem::path kGcloudAdc =
    std::filesystem::path(".config") / "gcloud" / "application_default_credentials.json";

void detect_aws(const Env& env, DetectedCloudCredentialSnapshot& snap) {
    if (auto region = first_set(env, "AWS_REGION", "AWS_DEFAULT_REGION")) {
        snap.public_config["region"] = *region;
        snap.source_hints.push_back("Detected AWS region from env");
    }
    if (auto profile = non_blank_var(env, "AWS_PROFILE")) {
        snap.public_config["aws_profile"] = *profile;
        snap.source_hints.push_back("Detected AWS profile from env");
    }
    if (non_blank_var(env, "AWS_ACCESS_KEY_ID")) snap.source_hints.push_back("Detected AWS credentials from env");
    if (auto home = env.home()) {
        const auto credentials = *home / kAwsCredentials;
        if (env.exists(credentials)) {
            snap.source_hints.push_back("Found AWS credentials file at " + path_text(credentials));
            snap.public_config["credentials_path"] = path_text(credentials);
        }
        const auto config = *home / kAwsConfig;
        if (env.exists(config)) snap.public_config["config_path"] = path_text(config);
    }
}

void detect_google(const Env& env, DetectedCloudCredentialSnapshot& snap) {
    if (auto project = first_set(env, "GOOGLE_CLOUD_PROJECT", "GCLOUD_PROJECT")) {
        snap.public_config["project_id"] = *project;
        snap.source_hints.push_back("Detected GCP project from env");
    }
    if (auto configured = env.var("GOOGLE_APPLICATION_CREDENTIALS")) {
        const std::filesystem::path path = std::string(text::trim(*configured));
        if (!path.empty() && env.exists(path)) {
            snap.public_config["credentials_path"] = path_text(path);
            snap.source_hints.push_back("Detected GOOGLE_APPLICATION_CREDENTIALS file");
        }
    } else if (auto home = env.home()) {
        const auto adc = *home / kGcloudAdc;
        if (env.exists(adc)) {
            snap.public_config["credentials_path"] = path_text(adc);
            snap.source_hints.push_back("Found gcloud ADC credentials");
        }
    }
}

std::optional<std::string> read_if_exists(const Env& env, const std::filesystem::path& path) {
    if (path.empty() || !env.exists(path)) return std::nullopt;
    try {
        return env.read_to_string(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The [default] section's key pair, by a plain line scan (the profile variables play no part).
void scan_default_profile(const std::string& body, SecretSet& out) {
    bool in_default = false;
    for (size_t pos = 0; pos < body.size();) {
        size_t end = body.find('\n', pos);
        if (end == std::string::npos) end = body.size();
        std::string_view line(body.data() + pos, end - pos);
        pos = end + 1;
        line = text::trim(line);  // also drops the carriage return of CRLF files
        if (line.empty()) continue;
        if (line.front() == '[') {
            in_default = line == "[default]";
            continue;
        }
        if (!in_default) continue;
        for (auto [name, key] : {std::pair{"aws_access_key_id", "access_key_id"},
                                 std::pair{"aws_secret_access_key", "secret_access_key"}}) {
            const std::string_view n(name);
            if (line.substr(0, n.size()) != n) continue;
            std::string_view rest = line.substr(n.size());
            if (!rest.empty() && rest.front() != '=' && rest.front() != ' ' && rest.front() != '\t') continue;
            const size_t start = rest.find_first_not_of("= \t");
            rest = start == std::string_view::npos ? std::string_view() : rest.substr(start);
            if (!rest.empty()) out[key] = std::string(rest);
        }
    }
}

void collect_aws(const Env& env, SecretSet& out) {
    for (auto [var, key] : {std::pair{"AWS_ACCESS_KEY_ID", "access_key_id"},
                            std::pair{"AWS_SECRET_ACCESS_KEY", "secret_access_key"},
                            std::pair{"AWS_SESSION_TOKEN", "session_token"}})
        if (auto v = non_blank_var(env, var)) out[key] = *v;
    if (!out.empty()) return;
    if (auto home = env.home())
        if (auto body = read_if_exists(env, *home / kAwsCredentials)) scan_default_profile(*body, out);
}

void collect_google(const Env& env, SecretSet& out) {
    if (auto configured = env.var("GOOGLE_APPLICATION_CREDENTIALS"))
        if (auto body = read_if_exists(env, std::string(text::trim(*configured)))) {
            out["credentials_json"] = *body;
            return;
        }
    if (auto home = env.home())
        if (auto body = read_if_exists(env, *home / kGcloudAdc)) out["credentials_json"] = *body;
}

}  // namespace

Json DetectedCloudCredentialSnapshot::to_json() const {
    Json config = Json::object();
    for (const auto& [k, v] : public_config) config[k] = v;
    Json j = Json::object();
    j["provider"] = provider;
    j["detected"] = detected();
    j["sourceHints"] = source_hints;
    j["publicConfig"] = std::move(config);
    return j;
}

DetectedCloudCredentialSnapshot detect_cloud_credentials(const std::string& connector_id, const Env& env) {
    const auto c = classify(connector_id);
    DetectedCloudCredentialSnapshot snap;
    snap.provider = c.google ? "gcp" : c.aws ? "aws" : "generic";
    // Hints only; a generic connector is told about both kinds, nothing secret is read.
    if (c.aws || !c.google) detect_aws(env, snap);
    if (c.google || !c.aws) detect_google(env, snap);
    return snap;
}

std::optional<CloudFamily> credential_family(const std::string& connector_id) {
    const auto c = classify(connector_id);
    if (c.google == c.aws) return std::nullopt;
    return c.google ? CloudFamily::google : CloudFamily::aws;
}

SecretSet collect_cloud_secrets(CloudFamily family, const Env& env) {
    SecretSet out;
    if (family == CloudFamily::aws) collect_aws(env, out);
    else collect_google(env, out);
    return out;
}

std::string secret_set_json(const SecretSet& secrets) {
    Json j = Json::object();
    for (const auto& [k, v] : secrets) j[k] = v;
    return j.dump();
}

Env Env::system() {
    Env env;
    env.var = host::env_var;
    env.exists = host::exists;
    env.read_to_string = host::read_to_string;
    env.home = env_lookup::home_dir;
    return env;
}

}  // namespace varnoth::cloud_credentials
