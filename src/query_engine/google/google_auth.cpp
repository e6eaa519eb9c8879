#include "query_engine/google/google_auth.hpp"

#include "common/crypto.hpp"
#include "common/http_client.hpp"
#include "common/json_describe.hpp"
#include "common/redact.hpp"
#include "common/time.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace varnoth::google {

namespace {

using nlohmann::json;

std::string required_text(const json& doc, const char* name) {
    auto it = doc.find(name);
    if (it == doc.end() || it->is_null()) throw Error(std::string("missing field `") + name + "`");
    if (!it->is_string()) throw Error(std::string("field `") + name + "` is not a string");
    return it->get<std::string>();
}

std::string optional_text(const json& doc, const char* name) {
    auto it = doc.find(name);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string host_of(const std::string& url) {
    try {
        return http::parse_url(url).host;
    } catch (const std::exception&) {
        return "?";
    }
}

// A token answer is a few hundred bytes and its token about two thousand; a token goes into the
// header of every later request, where a swollen one fails each of them.
constexpr size_t kMaxTokenAnswerBytes = 1u << 20;
constexpr size_t kMaxAccessTokenBytes = 64u << 10;
// Tokens live an hour; past a century is no lifetime a clock can be moved by.
constexpr int64_t kMaxExpiresInSeconds = 100LL * 366 * 24 * 3600;

// Reads an OAuth token answer. The error members of a refused grant are descriptive texts
// (RFC 6749 section 5.2), so they go into the message: bounded, and without `sent_secrets`, the
// grant's own secrets, which an endpoint may echo back.
AccessToken read_token_answer(const http::Response& answer, const std::string& where,
                              const std::vector<std::string>& sent_secrets = {}) {
    json doc = parse_json_or_discarded<json>(answer.body);
    if (!answer.ok()) {
        std::string detail;
        if (doc.is_object()) {
            detail = optional_text(doc, "error");
            std::string description = optional_text(doc, "error_description");
            if (!description.empty()) detail += (detail.empty() ? "" : ": ") + description;
        }
        detail = answer_excerpt(std::move(detail), sent_secrets);
        throw Error(where + " answered HTTP " + std::to_string(answer.status) + (detail.empty() ? "" : ": " + detail));
    }
    if (!doc.is_object()) throw Error(where + " answered with a body that is not JSON");
    std::string token = optional_text(doc, "access_token");
    if (token.empty()) throw Error(where + " answered without an access_token");
    if (token.size() > kMaxAccessTokenBytes)
        throw Error(where + " answered an access_token of " + std::to_string(token.size()) + " bytes, past the " +
                    std::to_string(kMaxAccessTokenBytes) + " a token may hold");
    int64_t expires_in = 3600;
    if (auto it = doc.find("expires_in"); it != doc.end() && it->is_number_integer()) {
        const bool in_range = it->is_number_unsigned() ? it->get<uint64_t>() <= uint64_t(kMaxExpiresInSeconds)
                                                       : it->get<int64_t>() >= 0;
        if (!in_range)
            throw Error(where + " answered an expires_in of " + it->dump() + ", outside 0 to " +
                        std::to_string(kMaxExpiresInSeconds) + " seconds");
        expires_in = it->get<int64_t>();
    }
    return AccessToken{std::move(token), std::chrono::steady_clock::now() + std::chrono::seconds(expires_in)};
}

// A source's own time-out, shortened to what its caller has left.
std::chrono::milliseconds bounded(std::chrono::milliseconds own, std::optional<std::chrono::milliseconds> within) {
    return within ? std::min(own, *within) : own;
}

// `hidden`: what the refusal may not quote besides the form's own secrets (a key's values).
AccessToken post_form(const AuthEndpoints& endpoints, const std::vector<std::pair<std::string, std::string>>& form,
                      const std::function<bool()>& cancelled, std::optional<std::chrono::milliseconds> within,
                      std::vector<std::string> hidden = {}) {
    http::Request request;
    request.method = "POST";
    request.url = endpoints.token_uri;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    request.body = http::form_encode(form);
    request.timeout = bounded(endpoints.timeout, within);
    request.connect_timeout = std::min(request.connect_timeout, request.timeout);
    request.ca_file = endpoints.ca_file;
    request.cancelled = cancelled;
    request.max_response_bytes = kMaxTokenAnswerBytes;
    std::vector<std::string> secrets = http::form_values(form, {"assertion", "refresh_token", "client_secret"});
    secrets.insert(secrets.end(), hidden.begin(), hidden.end());
    return read_token_answer(http::send(request), "token endpoint " + host_of(endpoints.token_uri), secrets);
}

class ServiceAccountSource : public TokenSource {
public:
    ServiceAccountSource(ServiceAccountKey key, std::string scope, AuthEndpoints endpoints)
        : key_(std::move(key)), scope_(std::move(scope)), endpoints_(std::move(endpoints)) {
        // Signing once now surfaces an unreadable private key while the client is built.
        crypto::sign_rs256(key_.private_key, "probe");
    }

    AccessToken fetch(const std::function<bool()>& cancelled,
                      std::optional<std::chrono::milliseconds> within) const override {
        std::string assertion =
            make_service_account_assertion(key_, scope_, endpoints_.token_uri, time::now_unix_secs());
        return post_form(endpoints_, {{"grant_type", std::string(kJwtBearerGrant)}, {"assertion", assertion}},
                         cancelled, within, key_.secrets());
    }

private:
    ServiceAccountKey key_;
    std::string scope_;
    AuthEndpoints endpoints_;
};

class AuthorizedUserSource : public TokenSource {
public:
    AuthorizedUserSource(AuthorizedUser user, AuthEndpoints endpoints)
        : user_(std::move(user)), endpoints_(std::move(endpoints)) {}

    AccessToken fetch(const std::function<bool()>& cancelled,
                      std::optional<std::chrono::milliseconds> within) const override {
        return post_form(endpoints_,
                         {{"grant_type", "refresh_token"},
                          {"client_id", user_.client_id},
                          {"client_secret", user_.client_secret},
                          {"refresh_token", user_.refresh_token}},
                         cancelled, within);
    }

private:
    AuthorizedUser user_;
    AuthEndpoints endpoints_;
};

class MetadataServerSource : public TokenSource {
public:
    MetadataServerSource(std::string host, std::string scope, AuthEndpoints endpoints)
        : host_(std::move(host)), scope_(std::move(scope)), endpoints_(std::move(endpoints)) {}

    AccessToken fetch(const std::function<bool()>& cancelled,
                      std::optional<std::chrono::milliseconds> within) const override {
        http::Request request;
        request.url = "http://" + host_ + "/computeMetadata/v1/instance/service-accounts/default/token?scopes=" +
                      http::percent_encode(scope_);
        request.headers = {{"Metadata-Flavor", "Google"}};
        request.timeout = bounded(endpoints_.metadata_timeout, within);
        request.connect_timeout = std::min(request.timeout, std::chrono::milliseconds(2000));
        request.allow_link_local_plain_http = true;
        request.cancelled = cancelled;
        request.max_response_bytes = kMaxTokenAnswerBytes;
        std::string where = "metadata server " + host_;
        http::Response answer;
        try {
            answer = http::send(request);
        } catch (const std::exception& e) {
            throw Error(where + " could not be reached: " + e.what());
        }
        return read_token_answer(answer, where);
    }

private:
    std::string host_;
    std::string scope_;
    AuthEndpoints endpoints_;
};

std::optional<std::string> set_var(const Environment& env, const char* name) {
    auto value = env.var(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

std::optional<std::filesystem::path> adc_file(const Environment& env) {
    if (auto path = set_var(env, "GOOGLE_APPLICATION_CREDENTIALS")) return std::filesystem::path(*path);
    if (auto home = set_var(env, "HOME"))
        return std::filesystem::path(*home) / ".config" / "gcloud" / "application_default_credentials.json";
    return std::nullopt;
}

}  // namespace

Environment Environment::system() {
    Environment env;
    env.var = [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    };
    env.read_file = [](const std::filesystem::path& path) -> std::optional<std::string> {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        if (in.bad()) return std::nullopt;
        return text.str();
    };
    return env;
}

ServiceAccountKey ServiceAccountKey::parse(std::string_view json_text) {
    try {
        json doc = parse_json_text(json_text);
        if (!doc.is_object()) throw Error("expected a JSON object");
        ServiceAccountKey key;
        key.client_email = required_text(doc, "client_email");
        key.private_key = required_text(doc, "private_key");
        key.token_uri = required_text(doc, "token_uri");
        key.private_key_id = optional_text(doc, "private_key_id");
        key.project_id = optional_text(doc, "project_id");
        return key;
    } catch (const JsonSyntaxError& e) {
        throw Error(std::string("Bad service account key: not valid JSON (") + e.what() + ")");
    } catch (const json::exception& e) {
        throw Error(std::string("Bad service account key: ") + e.what());
    } catch (const Error& e) {
        throw Error(std::string("Bad service account key: ") + e.what());
    }
}

std::string make_service_account_assertion(const ServiceAccountKey& key, std::string_view scope,
                                           std::string_view audience, int64_t issued_at_unix) {
    json header = {{"alg", "RS256"}, {"typ", "JWT"}};
    if (!key.private_key_id.empty()) header["kid"] = key.private_key_id;
    json claims = {{"iss", key.client_email},
                   {"scope", scope},
                   {"aud", audience},
                   {"iat", issued_at_unix},
                   {"exp", issued_at_unix + 3600}};
    std::string signing_input = crypto::base64url_encode(header.dump()) + "." + crypto::base64url_encode(claims.dump());
    return signing_input + "." + crypto::base64url_encode(crypto::sign_rs256(key.private_key, signing_input));
}

std::unique_ptr<TokenSource> service_account_source(const ServiceAccountKey& key, std::string scope,
                                                    AuthEndpoints endpoints) {
    return std::make_unique<ServiceAccountSource>(key, std::move(scope), std::move(endpoints));
}

std::unique_ptr<TokenSource> authorized_user_source(AuthorizedUser user, AuthEndpoints endpoints) {
    return std::make_unique<AuthorizedUserSource>(std::move(user), std::move(endpoints));
}

std::unique_ptr<TokenSource> metadata_server_source(std::string host, std::string scope, AuthEndpoints endpoints) {
    return std::make_unique<MetadataServerSource>(std::move(host), std::move(scope), std::move(endpoints));
}

std::unique_ptr<TokenSource> application_default_source(const Environment& env, std::string scope,
                                                        const AuthEndpoints& endpoints) {
    if (auto path = adc_file(env)) {
        if (auto text = env.read_file(*path)) {
            json doc = parse_json_or_discarded<json>(*text);
            if (doc.is_object() && optional_text(doc, "type") == "authorized_user") {
                try {
                    AuthorizedUser user{required_text(doc, "client_id"), required_text(doc, "client_secret"),
                                        required_text(doc, "refresh_token")};
                    return authorized_user_source(std::move(user), endpoints);
                } catch (const Error& e) {
                    throw Error("authorized_user credentials in " + path->string() + ": " + e.what());
                }
            }
        }
    }
    if (auto named = set_var(env, "GOOGLE_APPLICATION_CREDENTIALS")) {
        auto text = env.read_file(*named);
        if (!text) throw Error("GOOGLE_APPLICATION_CREDENTIALS names " + *named + ", which cannot be read");
        return service_account_source(ServiceAccountKey::parse(*text), std::move(scope), endpoints);
    }
    std::string host = set_var(env, "GCE_METADATA_HOST").value_or(std::string(kDefaultMetadataHost));
    return metadata_server_source(std::move(host), std::move(scope), endpoints);
}

}  // namespace varnoth::google
