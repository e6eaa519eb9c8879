// Google OAuth 2.0 access tokens: a service-account key (signed JWT exchanged under the
// jwt-bearer grant, RFC 7523), an authorized user's refresh token, or the metadata server of the
// Google Cloud machine, plus the application-default lookup that picks one of them.
//
// Building a token source reads and checks credentials only; no request is sent until fetch().
// Every request has a time-out, and tokens are only ever sent by the caller, never from here.
// Endpoints and the machine's environment are injected, so tests use loopback fakes and temporary
// home folders.
#pragma once
#include "common/error.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::google {

inline constexpr std::string_view kBigQueryScope = "https://www.googleapis.com/auth/bigquery";
inline constexpr std::string_view kDefaultTokenUri = "https://oauth2.googleapis.com/token";
inline constexpr std::string_view kDefaultMetadataHost = "169.254.169.254";
inline constexpr std::string_view kJwtBearerGrant = "urn:ietf:params:oauth:grant-type:jwt-bearer";

// What credential discovery reads from the machine.
struct Environment {
    std::function<std::optional<std::string>(const std::string&)> var;
    std::function<std::optional<std::string>(const std::filesystem::path&)> read_file;  // nothing when unreadable

    static Environment system();
};

// Where tokens come from. The token endpoint is used for every grant (a key file's own
// `token_uri` does not redirect a signed assertion elsewhere).
struct AuthEndpoints {
    std::string token_uri = std::string(kDefaultTokenUri);
    std::string ca_file;  // extra trust anchor (tests' own certificates)
    std::chrono::milliseconds timeout{30000};
    std::chrono::milliseconds metadata_timeout{5000};
};

// The members of a service-account key file that the grant needs.
struct ServiceAccountKey {
    std::string client_email;
    std::string private_key;  // PEM
    std::string private_key_id;
    std::string token_uri;
    std::string project_id;

    // Throws Error "Bad service account key: {}" naming what is wrong (never a key value).
    static ServiceAccountKey parse(std::string_view json_text);
    // What no message may show: the private key, its id and the account it signs for. They go
    // before a message is cut, since a value the cut split no longer matches.
    std::vector<std::string> secrets() const { return {private_key, private_key_id, client_email}; }
};

struct AuthorizedUser {
    std::string client_id;
    std::string client_secret;
    std::string refresh_token;
};

struct AccessToken {
    std::string value;
    std::chrono::steady_clock::time_point expires_at;
};

class TokenSource {
public:
    virtual ~TokenSource() = default;
    // A new access token. Throws Error with a description that holds no secret; `cancelled`
    // (may be empty) aborts the request when it turns true. The grant's time-out is the source's
    // own, shortened to `within` when that is less (what a call following a peer has left).
    virtual AccessToken fetch(const std::function<bool()>& cancelled,
                              std::optional<std::chrono::milliseconds> within) const = 0;
};

// Throws Error when the private key cannot be read.
std::unique_ptr<TokenSource> service_account_source(const ServiceAccountKey& key, std::string scope,
                                                    AuthEndpoints endpoints);
std::unique_ptr<TokenSource> authorized_user_source(AuthorizedUser user, AuthEndpoints endpoints);
// `host` is "host" or "host:port" as GCE_METADATA_HOST spells it.
std::unique_ptr<TokenSource> metadata_server_source(std::string host, std::string scope, AuthEndpoints endpoints);

// Application-default credentials, in this order:
//  1. the file named by GOOGLE_APPLICATION_CREDENTIALS, else
//     $HOME/.config/gcloud/application_default_credentials.json: when it is an "authorized_user"
//     file, its refresh token (missing members are an error);
//  2. otherwise, when GOOGLE_APPLICATION_CREDENTIALS is set, that file as a service-account key;
//  3. otherwise the metadata server at GCE_METADATA_HOST (default 169.254.169.254).
// Throws Error with the reason when the chosen credentials cannot be used.
std::unique_ptr<TokenSource> application_default_source(const Environment& env, std::string scope,
                                                        const AuthEndpoints& endpoints);

// The signed assertion of the jwt-bearer grant (exposed for tests of the claims).
std::string make_service_account_assertion(const ServiceAccountKey& key, std::string_view scope,
                                           std::string_view audience, int64_t issued_at_unix);

}  // namespace varnoth::google
