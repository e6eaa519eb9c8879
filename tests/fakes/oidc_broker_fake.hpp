// A loopback identity broker for sign-in tests: discovery document, authorisation redirect,
// token endpoint (authorisation code with a PKCE check, refresh grant), key set with keys made by
// OpenSSL at test time, and a revocation endpoint. Knobs script its answers; it records what it
// was asked. ScriptedBrowser stands in for the desktop browser: it follows the authorisation
// redirect to the app's loopback listener.
#pragma once
#include "fakes/fake_http_server.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace varnoth::fakes {

using Json = nlohmann::ordered_json;

struct SigningKey {
    std::string kid;
    std::string alg;          // RS256 or ES256
    std::string private_pem;
    std::string public_pem;
    Json jwk;                 // public members only
};

SigningKey make_rsa_signing_key(const std::string& kid);
SigningKey make_ec_signing_key(const std::string& kid);

// header.payload.signature, signed with the key's algorithm.
std::string sign_jwt(const Json& header, const Json& claims, const SigningKey& key);
std::string unsigned_jwt(const Json& header, const Json& claims, const std::string& signature_bytes);

class OidcBrokerFake {
public:
    OidcBrokerFake(const TestCertificates& certs, std::string client_id);

    std::string domain() const;  // "localhost:PORT", what VARNOTH_AUTH0_DOMAIN is set to
    std::string issuer() const;  // "https://localhost:PORT/"
    const SigningKey& rsa_key() const { return rsa_; }
    const SigningKey& ec_key() const { return ec_; }
    Json jwks() const;
    // An ID token as the broker would issue it now (iss, aud, sub, exp, iat), signed with `key`.
    Json standard_claims(int expires_in_seconds = 3600) const;

    struct Script {
        std::string subject = "user-1";
        Json extra_claims = Json::object();  // merged into every ID token (email, name, …)
        bool use_ec_key = false;
        int expires_in = 3600;
        bool issue_refresh_token = true;
        bool publish_revocation = true;
        std::optional<std::string> authorize_error;          // redirect with ?error=…
        int token_status = 200;                              // code grant answer
        // The body of a refused code grant, made from the request (an IdP quoting what it got).
        std::function<std::string(const httplib::Request&)> token_refusal;
        int refresh_status = 200;                            // refresh grant answer
        bool refresh_returns_id_token = true;
        std::function<void(Json& header, Json& claims)> tamper;  // last word on every ID token's members
        std::function<std::string(std::string)> rewrite_id_token;  // then on its text
        int jwks_status = 200;                                    // key set answer
        std::function<void(Json& jwks)> tamper_jwks;              // the key set as published
        std::function<void()> before_refresh_answer;              // runs outside the broker's lock
    };
    // Read and change under the broker's lock.
    void script(const std::function<void(Script&)>& change);

    struct Record {
        std::map<std::string, std::string> authorize_params;
        int code_exchanges = 0;
        int refresh_grants = 0;
        std::vector<std::string> revoked;
        std::set<std::string> live_refresh_tokens;
        std::string last_refresh_token;
        std::string last_access_token;
    };
    Record record() const;

private:
    void routes();
    std::string issue_id_token(const std::optional<std::string>& nonce);  // caller holds mutex_
    Json issue_tokens(const std::optional<std::string>& nonce, bool with_id_token);

    std::string client_id_;
    SigningKey rsa_, ec_;
    mutable std::mutex mutex_;
    Script script_;
    Record record_;
    struct PendingCode {
        std::string challenge, redirect_uri, client_id;
        std::optional<std::string> nonce;
    };
    std::map<std::string, PendingCode> codes_;
    // Last, so it stops first: a request still being answered never sees the state above gone.
    FakeHttpServer server_;
};

// Follows the authorisation URL to the broker, then its redirect to the app's listener, on a
// thread of its own (like a real browser, the opener returns at once).
class ScriptedBrowser {
public:
    explicit ScriptedBrowser(std::string ca_file) : ca_file_(std::move(ca_file)) {}
    ~ScriptedBrowser();

    // The opener to hand to the sign-in.
    std::function<void(const std::string&)> opener();
    // Changes the Location the broker answered before it is followed.
    std::function<std::string(std::string)> rewrite_redirect;

    void wait_done();
    int callback_status() const { return callback_status_; }
    const std::string& callback_body() const { return callback_body_; }
    int opened() const { return opened_; }

private:
    std::string ca_file_;
    std::vector<std::thread> threads_;
    int callback_status_ = 0;
    std::string callback_body_;
    int opened_ = 0;
};

}  // namespace varnoth::fakes
