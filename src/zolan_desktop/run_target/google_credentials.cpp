#include "run_target/google_credentials.hpp"

#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "identity/env_lookup.hpp"
#include "identity/host_files.hpp"
#include "query_engine/google/google_auth.hpp"
#include "run_target/service_roots.hpp"

#include <nlohmann/json.hpp>

#include <memory>

namespace varnoth::run_target {

namespace {


google::AuthEndpoints token_endpoints() {
    ServiceRoots roots = service_roots();
    google::AuthEndpoints endpoints;
    endpoints.token_uri = roots.token_uri;
    endpoints.ca_file = roots.ca_file;
    return endpoints;
}

// The reader's reason without the key reader's own prefix.
std::string reason(const std::exception& e, std::string_view prefix) {
    std::string text = e.what();
    if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
    return text;
}

std::string required_text(const Json& doc, const char* key) {
    auto it = doc.find(key);
    if (it == doc.end()) throw InvalidInput(std::string("missing field `") + key + "`");
    if (!it->is_string()) throw InvalidInput(std::string("field `") + key + "` is not a string");
    return it->get<std::string>();
}

std::unique_ptr<google::TokenSource> service_account_tokens(const std::string& text) {
    google::ServiceAccountKey key;
    try {
        key = google::ServiceAccountKey::parse(text);
    } catch (const std::exception& e) {
        throw InvalidInput("invalid service-account JSON: " + reason(e, "Bad service account key: "));
    }
    try {
        return google::service_account_source(key, std::string(kCloudPlatformScope), token_endpoints());
    } catch (const std::exception& e) {
        throw InvalidInput(std::string("service-account authenticator build failed: ") + e.what());
    }
}

std::unique_ptr<google::TokenSource> authorized_user_tokens(const Json& doc) {
    google::AuthorizedUser user;
    try {
        user = {required_text(doc, "client_id"), required_text(doc, "client_secret"), required_text(doc, "refresh_token")};
    } catch (const std::exception& e) {
        throw InvalidInput(std::string("invalid authorized-user JSON: ") + e.what());
    }
    return google::authorized_user_source(std::move(user), token_endpoints());
}

}  // namespace

std::string resolve_gcp_credential_json(const DataprocTargetConfig& config) {
    if (!text::blank(config.service_account_key_json)) return config.service_account_key_json;
    if (auto path = text::non_blank(host::env_var("GOOGLE_APPLICATION_CREDENTIALS"))) {
        try {
            return host::read_to_string(*path);
        } catch (const std::exception& e) {
            throw InvalidInput("Dataproc: failed to read GOOGLE_APPLICATION_CREDENTIALS at " + *path + ": " + e.what());
        }
    }
    auto home = env_lookup::home_dir();
    if (!home)
        throw InvalidInput(
            "Dataproc: no service_account_key_json configured, GOOGLE_APPLICATION_CREDENTIALS not set, and could not "
            "resolve a home directory to look for an ADC file. Provide a service-account key, set "
            "GOOGLE_APPLICATION_CREDENTIALS, or run `gcloud auth application-default login`.");
    auto adc = *home / ".config" / "gcloud" / "application_default_credentials.json";
    try {
        return host::read_to_string(adc);
    } catch (const std::exception& e) {
        throw InvalidInput("Dataproc: no service_account_key_json configured and no ADC file at " + adc.string() + ": " +
                           e.what() +
                           ". Run `gcloud auth application-default login` or provide a service-account key.");
    }
}

std::string gcp_access_token(const DataprocTargetConfig& config) {
    std::string text = resolve_gcp_credential_json(config);
    Json doc;
    try {
        doc = parse_secret_json(text);
    } catch (const InvalidInput& e) {
        throw InvalidInput(std::string("invalid GCP credential JSON: ") + e.what());
    }
    std::unique_ptr<google::TokenSource> tokens;
    const Json* type = doc.is_object() && doc.contains("type") ? &doc["type"] : nullptr;
    if (!type || !type->is_string() || *type == "service_account") {
        tokens = service_account_tokens(text);
    } else if (*type == "authorized_user") {
        tokens = authorized_user_tokens(doc);
    } else {
        throw InvalidInput("GCP credential type `" + type->get<std::string>() +
                           "` is not supported. Provide a service-account JSON or run `gcloud auth "
                           "application-default login` to generate an authorized-user credential.");
    }
    google::AccessToken token;
    try {
        token = tokens->fetch({}, std::nullopt);
    } catch (const std::exception& e) {
        throw Error(std::string("acquire GCP access token failed: ") + e.what());
    }
    if (token.value.empty()) throw Error("GCP access token was empty");
    return token.value;
}

std::string mint_batch_id(std::string_view prefix) {
    std::string cleaned;
    for (char c : prefix) {
        if (c >= 'A' && c <= 'Z')
            cleaned += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            cleaned += c;
        else if (c == '-' || c == '_')
            cleaned += '-';
        // Every byte of a non-ASCII character is >= 0x80, so the whole character is dropped.
    }
    if (cleaned.empty()) cleaned = "zolan";
    cleaned.resize(std::min<size_t>(cleaned.size(), 40));
    std::string letters;
    for (int i = 0; i < 6; ++i) letters += static_cast<char>('a' + static_cast<std::uint8_t>(random_u32()) % 26);
    return cleaned + "-" + std::to_string(now_ms()) + "-" + letters;
}

}  // namespace varnoth::run_target
