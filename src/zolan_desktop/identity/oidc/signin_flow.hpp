// One interactive sign-in at the broker: authorisation code with PKCE, the code caught by the
// loopback listener, exchanged at the token endpoint, the ID token verified against the broker's
// key set, and the tokens put into the keychain under a new session id. The knowledge base is not
// touched here.
#pragma once
#include "identity/keychain.hpp"
#include "identity/oidc/broker_client.hpp"
#include "identity/oidc/browser_opener.hpp"
#include "identity/oidc/oidc_config.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace varnoth::oidc {

// What sign-in and refresh take from outside; tests replace every piece.
struct SignInDeps {
    std::shared_ptr<SecretStore> keychain;  // null: the desktop keychain
    BrowserOpener open_browser = open_in_browser;
    BrokerOptions broker;
    std::chrono::milliseconds redirect_timeout{std::chrono::seconds(300)};

    SecretStore& keychain_store() const;
};

struct OidcSignIn {
    std::string session_id;
    std::string subject;
    std::string issuer;
    std::string id_token_hash;
    std::optional<std::string> email;
    std::optional<std::string> display_name;
    TimePoint expires_at;
};

// Errors carry the failing step's message with its causes nested (see error_chain.hpp).
OidcSignIn sign_in(const OidcConfig& config, const std::optional<std::string>& connection_hint, const SignInDeps& deps);

// "sess_" + 32 lower-case hex digits; "user_oidc_" + 16.
std::string mint_session_id();
std::string mint_user_oidc_id();

// The broker's authorisation URL with the parameters in their fixed order.
struct AuthorizationRequest {
    std::string client_id, state, code_challenge, redirect_uri, nonce;
    std::vector<std::string> scopes;
    std::optional<std::string> connection;
};
std::string authorization_url(const std::string& endpoint, const AuthorizationRequest& request);

// The code grant at the token endpoint. Contexts: "building HTTP client for token exchange" (TLS
// set-up), "token endpoint request failed" (no answer), "reading token endpoint response body";
// a refused status is "OIDC token exchange failed — IdP returned {status}: {body}", the body's
// start without the form's code, code_verifier, refresh_token and client_secret.
TokenResponse exchange_code(const std::string& token_endpoint, const FormFields& form, const BrokerOptions& broker);

// base64url(SHA-256(verifier)), the S256 challenge.
std::string pkce_challenge(const std::string& verifier);

}  // namespace varnoth::oidc
