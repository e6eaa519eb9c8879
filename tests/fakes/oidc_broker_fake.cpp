/*
 * Serves the broker's endpoints over HTTPS and plays the browser that visits them. /authorize
 * files the PKCE challenge, redirect and nonce under a random code; /oauth/token takes the code
 * back, compares the verifier with the challenge and issues tokens; a refresh token stays in the
 * live set until it is redeemed or revoked. One mutex guards the script, the record and the
 * pending codes, and the issue_ helpers count on the handler holding it. ScriptedBrowser works on
 * threads that write its result fields without a lock, so wait_done() comes before reading them.
 */
#include "fakes/oidc_broker_fake.hpp"

#include "common/crypto.hpp"
#include "common/http_client.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace varnoth::fakes {

namespace {

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// BIO_get_mem_data hands out a pointer into the BIO's own buffer, so the text is copied into a
// string before the BIO is freed on return.
std::string bio_text(const std::function<int(BIO*)>& write) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (write(bio.get()) != 1) throw std::runtime_error("could not write a test key");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

// With `bn` null OpenSSL allocates the number, and it is freed here. BN_bn2bin writes big-endian
// bytes without leading zeros, the form a JWK wants for n and e: the exponent 65537 becomes the
// three bytes 01 00 01.
std::string bn_param(EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) throw std::runtime_error("test key lacks a parameter");
    std::string bytes(static_cast<size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_free(bn);
    return bytes;
}

// Takes over the key and frees it on return, so only the PEM texts live on. The jwk is left for
// the caller to fill, since its members differ between RSA and EC.
SigningKey finish_key(Pkey key, const std::string& kid, const std::string& alg) {
    SigningKey k;
    k.kid = kid;
    k.alg = alg;
    k.private_pem = bio_text([&](BIO* b) {
        return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    k.public_pem = bio_text([&](BIO* b) { return PEM_write_bio_PUBKEY(b, key.get()); });
    return k;
}

// Whole seconds, the unit of iat and exp in a JWT.
std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Hex digits after the prefix need no escaping, so a code can go into the redirect's query as it
// is.
std::string random_text(const char* prefix) { return prefix + crypto::to_hex(crypto::random_bytes(12)); }

void json_answer(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

}  // namespace

SigningKey make_rsa_signing_key(const std::string& kid) {
    // EVP_PKEY_Q_keygen is variadic and reads the RSA size as a size_t; without the cast an int
    // would be passed.
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)), EVP_PKEY_free);
    if (!key) throw std::runtime_error("RSA key generation failed");
    // Both numbers are read before the key is moved into finish_key, which frees it.
    std::string n = bn_param(key.get(), OSSL_PKEY_PARAM_RSA_N), e = bn_param(key.get(), OSSL_PKEY_PARAM_RSA_E);
    SigningKey k = finish_key(std::move(key), kid, "RS256");
    k.jwk = Json{{"kty", "RSA"}, {"kid", kid}, {"use", "sig"}, {"alg", "RS256"},
                 {"n", crypto::base64url_encode(n)}, {"e", crypto::base64url_encode(e)}};
    return k;
}

SigningKey make_ec_signing_key(const std::string& kid) {
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    if (!key) throw std::runtime_error("EC key generation failed");
    unsigned char point[128];
    size_t len = 0;
    // An uncompressed P-256 point is 65 bytes: a format byte, then X in bytes 1 to 32 and Y in
    // bytes 33 to 64. Cutting fixed widths keeps leading zeros, which a JWK requires for
    // coordinates.
    if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &len) != 1 || len != 65)
        throw std::runtime_error("EC test key has no uncompressed point");
    std::string x(reinterpret_cast<char*>(point) + 1, 32), y(reinterpret_cast<char*>(point) + 33, 32);
    SigningKey k = finish_key(std::move(key), kid, "ES256");
    k.jwk = Json{{"kty", "EC"}, {"kid", kid}, {"use", "sig"}, {"crv", "P-256"},
                 {"x", crypto::base64url_encode(x)}, {"y", crypto::base64url_encode(y)}};
    return k;
}

// The signature bytes are encoded as given and checked against nothing, so a test can attach any
// it likes.
std::string unsigned_jwt(const Json& header, const Json& claims, const std::string& signature_bytes) {
    return crypto::base64url_encode(header.dump()) + "." + crypto::base64url_encode(claims.dump()) + "." +
           crypto::base64url_encode(signature_bytes);
}

// The algorithm comes from the key, not from the header: a header that claims another alg is still
// signed the key's way. The signature covers the encoded text exactly as it is sent.
std::string sign_jwt(const Json& header, const Json& claims, const SigningKey& key) {
    std::string input = crypto::base64url_encode(header.dump()) + "." + crypto::base64url_encode(claims.dump());
    std::string sig = key.alg == "ES256" ? crypto::sign_es256(key.private_pem, input)
                                         : crypto::sign_rs256(key.private_pem, input);
    return input + "." + crypto::base64url_encode(sig);
}

OidcBrokerFake::OidcBrokerFake(const TestCertificates& certs, std::string client_id)
    : client_id_(std::move(client_id)),
      rsa_(make_rsa_signing_key("rsa-key-1")),
      ec_(make_ec_signing_key("ec-key-1")),
      server_(certs) {
    // Routes are registered before the server starts, so the first request already finds them.
    routes();
    server_.start();
}

std::string OidcBrokerFake::domain() const { return "localhost:" + std::to_string(server_.port()); }
std::string OidcBrokerFake::issuer() const { return "https://" + domain() + "/"; }

// Both keys are published whichever one signs, so a verifier has to pick by kid.
Json OidcBrokerFake::jwks() const { return Json{{"keys", Json::array({rsa_.jwk, ec_.jwk})}}; }

// A negative lifetime gives a token that has already expired: -60 puts exp a minute before iat. It
// reads nothing that the mutex guards, so handlers can call it with the lock held.
Json OidcBrokerFake::standard_claims(int expires_in_seconds) const {
    const auto now = unix_now();
    return Json{{"iss", issuer()}, {"aud", client_id_}, {"sub", "user-1"}, {"iat", now}, {"exp", now + expires_in_seconds}};
}

// `change` runs with the mutex held, and the mutex is not recursive: calling script() or record()
// from inside it would deadlock.
void OidcBrokerFake::script(const std::function<void(Script&)>& change) {
    std::lock_guard lock(mutex_);
    change(script_);
}

// Returns a copy, so the caller's snapshot does not move while requests go on.
OidcBrokerFake::Record OidcBrokerFake::record() const {
    std::lock_guard lock(mutex_);
    return record_;
}

std::string OidcBrokerFake::issue_id_token(const std::optional<std::string>& nonce) {
    const SigningKey& key = script_.use_ec_key ? ec_ : rsa_;
    Json header{{"alg", key.alg}, {"typ", "JWT"}, {"kid", key.kid}};
    Json claims = standard_claims(script_.expires_in);
    claims["sub"] = script_.subject;
    if (nonce) claims["nonce"] = *nonce;
    // Merged after the standard claims, the subject and the nonce, so an extra claim of the same
    // name replaces them.
    for (auto& [k, v] : script_.extra_claims.items()) claims[k] = v;
    // Runs before signing, so the altered token still carries a valid signature. The key is
    // already chosen: changing kid or alg here does not change who signs. To damage the signature
    // itself, use rewrite_id_token, which gets the finished text.
    if (script_.tamper) script_.tamper(header, claims);
    std::string token = sign_jwt(header, claims, key);
    return script_.rewrite_id_token ? script_.rewrite_id_token(token) : token;
}

// The caller holds mutex_, as this writes the record. When no refresh token is issued,
// last_refresh_token keeps the value of an earlier answer.
Json OidcBrokerFake::issue_tokens(const std::optional<std::string>& nonce, bool with_id_token) {
    Json body{{"access_token", random_text("at-")}, {"token_type", "Bearer"}, {"expires_in", script_.expires_in}};
    record_.last_access_token = body["access_token"];
    if (script_.issue_refresh_token) {
        std::string rt = random_text("rt-");
        record_.live_refresh_tokens.insert(rt);
        record_.last_refresh_token = rt;
        body["refresh_token"] = rt;
    }
    if (with_id_token) body["id_token"] = issue_id_token(nonce);
    return body;
}

void OidcBrokerFake::routes() {
    auto& s = server_.server();
    s.Get("/.well-known/openid-configuration", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        // Built from domain() because issuer() ends in a slash, which would give "//authorize".
        const std::string base = "https://" + domain();
        Json doc{{"issuer", issuer()},
                 {"authorization_endpoint", base + "/authorize"},
                 {"token_endpoint", base + "/oauth/token"},
                 {"jwks_uri", base + "/.well-known/jwks.json"}};
        if (script_.publish_revocation) doc["revocation_endpoint"] = base + "/oauth/revoke";
        json_answer(res, 200, doc);
    });
    s.Get("/.well-known/jwks.json", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        Json published = jwks();
        // Changes a copy made for this answer; the signing keys stay as they were.
        if (script_.tamper_jwks) script_.tamper_jwks(published);
        json_answer(res, script_.jwks_status, script_.jwks_status == 200 ? published : Json{{"error", "server_error"}});
    });

    s.Get("/authorize", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        // Cleared first, so the record describes the latest request alone, including one that is
        // refused below.
        record_.authorize_params.clear();
        for (const auto& [k, v] : req.params) record_.authorize_params[k] = v;
        auto param = [&](const char* k) { return req.get_param_value(k); };
        const std::string redirect = param("redirect_uri");
        if (param("response_type") != "code" || param("client_id") != client_id_ ||
            param("code_challenge_method") != "S256" || param("code_challenge").empty() ||
            redirect.rfind("http://127.0.0.1:", 0) != 0) {
            json_answer(res, 400, Json{{"error", "invalid_request"}});
            return;
        }
        std::string location;
        // The parameter arrives decoded, so it is encoded again before it goes into a URL.
        const std::string state = http::percent_encode(param("state"));
        if (script_.authorize_error) {
            location = redirect + "?error=" + http::percent_encode(*script_.authorize_error) +
                       "&error_description=The%20user%20said%20no&state=" + state;
        } else {
            std::string code = random_text("code-");
            std::optional<std::string> nonce;
            // Kept optional so that a request without a nonce leads to an ID token without one,
            // not with an empty one.
            if (req.has_param("nonce")) nonce = param("nonce");
            codes_[code] = PendingCode{param("code_challenge"), redirect, param("client_id"), nonce};
            location = redirect + "?code=" + code + "&state=" + state;
        }
        res.status = 302;
        res.set_header("Location", location);
    });

    s.Post("/oauth/token", [this](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("grant_type") == "refresh_token") {
            std::function<void()> hook;
            {
                std::lock_guard lock(mutex_);
                // The hook is copied under the lock and run after its release, so it may wait or
                // call script() and record(). The lock is then taken again, and what the hook
                // changed applies to this very answer.
                hook = script_.before_refresh_answer;
            }
            if (hook) hook();
        }
        std::lock_guard lock(mutex_);
        auto param = [&](const char* k) { return req.get_param_value(k); };
        const std::string grant = param("grant_type");
        if (grant == "authorization_code") {
            ++record_.code_exchanges;
            auto it = codes_.find(param("code"));
            // Scripted refusals come before the code is checked and leave it in place: once
            // token_status is 200 again, the same code can still be exchanged. The attempt is
            // counted all the same.
            if (script_.token_status != 200 && script_.token_refusal) {
                res.status = script_.token_status;
                res.set_content(script_.token_refusal(req), "text/plain");
                return;
            }
            if (script_.token_status != 200) {
                json_answer(res, script_.token_status, Json{{"error", "invalid_grant"}, {"error_description", "scripted"}});
                return;
            }
            // The lookup is tested first because the other conditions read through the iterator. A
            // mismatch does not use up the code.
            if (it == codes_.end() || it->second.redirect_uri != param("redirect_uri") ||
                it->second.client_id != param("client_id") ||
                crypto::base64url_encode(crypto::sha256(param("code_verifier"))) != it->second.challenge) {
                json_answer(res, 400, Json{{"error", "invalid_grant"}});
                return;
            }
            // Copied out because erasing the entry destroys it.
            auto nonce = it->second.nonce;
            codes_.erase(it);  // a code works once
            json_answer(res, 200, issue_tokens(nonce, true));
        } else if (grant == "refresh_token") {
            ++record_.refresh_grants;
            const std::string rt = param("refresh_token");
            // A scripted failure leaves the refresh token live, so the client can try again with
            // it.
            if (script_.refresh_status != 200) {
                json_answer(res, script_.refresh_status, Json{{"error", "server_error"}});
                return;
            }
            // erase returns how many it removed, so one step both checks and spends the token: 1
            // for a live one, 0 for one unknown, used or revoked. With the wrong client_id it is
            // not reached and the token survives.
            if (param("client_id") != client_id_ || !record_.live_refresh_tokens.erase(rt)) {
                json_answer(res, 400, Json{{"error", "invalid_grant"}});
                return;
            }
            json_answer(res, 200, issue_tokens(std::nullopt, script_.refresh_returns_id_token));
        } else {
            json_answer(res, 400, Json{{"error", "unsupported_grant_type"}});
        }
    });

    s.Post("/oauth/revoke", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        if (req.get_param_value("client_id") != client_id_) {
            json_answer(res, 401, Json{{"error", "invalid_client"}});
            return;
        }
        const std::string token = req.get_param_value("token");
        // Unknown tokens are recorded and answered 200 too; only a wrong client_id is refused, and
        // that leaves no record.
        record_.revoked.push_back(token);
        record_.live_refresh_tokens.erase(token);
        res.status = 200;
    });
}

// The threads use this object's members, so they are joined before those go.
ScriptedBrowser::~ScriptedBrowser() { wait_done(); }

void ScriptedBrowser::wait_done() {
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

// The returned function holds `this`, so it must not be called once the browser is gone. The URL
// is captured by value because the caller's string may end before the thread reads it.
std::function<void(const std::string&)> ScriptedBrowser::opener() {
    return [this](const std::string& url) {
        ++opened_;
        threads_.emplace_back([this, url] {
            try {
                http::Request to_broker;
                to_broker.url = url;
                to_broker.ca_file = ca_file_;
                auto answer = http::send(to_broker);
                std::string location = answer.header("Location");
                // A negative status means the app was not reached: a broker answer of 400 is
                // stored as -400. The -1 below marks an exception, with its text as the body.
                if (answer.status != 302 || location.empty()) {
                    callback_status_ = -answer.status;
                    return;
                }
                if (rewrite_redirect) location = rewrite_redirect(location);
                http::Request to_app;
                to_app.url = location;
                auto page = http::send(to_app);
                callback_status_ = static_cast<int>(page.status);
                callback_body_ = page.body;
            } catch (const std::exception& e) {
                callback_status_ = -1;
                callback_body_ = e.what();
            }
        });
    };
}

}  // namespace varnoth::fakes
