/*
 * Carries out the interactive OpenID Connect sign-in with an authorization code and PKCE.
 * sign_in() binds the loopback listener, reads the broker's metadata, opens the browser and waits
 * for the redirect, then exchanges the code and verifies the id token. Tokens go to the keychain
 * only after every check has passed, and the caller receives the session's details without them. A
 * failure at any step throws, mostly with a line of context added.
 */
#include "identity/oidc/signin_flow.hpp"

#include "common/crypto.hpp"
#include "common/redact.hpp"
#include "identity/desktop_keychain.hpp"
#include "identity/oidc/error_chain.hpp"
#include "identity/oidc/id_token.hpp"
#include "identity/oidc/loopback_listener.hpp"
#include "identity/oidc/stored_tokens.hpp"

namespace varnoth::oidc {

SecretStore& SignInDeps::keychain_store() const { return keychain ? *keychain : *desktop_keychain(); }

// Sixteen random bytes give 32 hex digits after the prefix.
std::string mint_session_id() { return "sess_" + crypto::to_hex(crypto::random_bytes(16)); }
std::string mint_user_oidc_id() { return "user_oidc_" + crypto::to_hex(crypto::random_bytes(8)); }

// The hash is taken over the verifier's text as it is later sent, not over the random bytes behind
// it; the broker repeats this sum on the code_verifier it receives.
std::string pkce_challenge(const std::string& verifier) { return crypto::base64url_encode(crypto::sha256(verifier)); }

std::string authorization_url(const std::string& endpoint, const AuthorizationRequest& r) {
    std::string scope;
    // Scopes are joined by single spaces: "openid" and "email" give "openid email", which
    // form_encode() then encodes.
    for (const auto& s : r.scopes) scope += (scope.empty() ? "" : " ") + s;
    FormFields params{{"response_type", "code"},     {"client_id", r.client_id},
                      {"state", r.state},             {"code_challenge", r.code_challenge},
                      {"code_challenge_method", "S256"}, {"redirect_uri", r.redirect_uri},
                      {"scope", scope}};
    // Without a hint the parameter is left out, and the choice of provider is left to the broker.
    if (r.connection) params.emplace_back("connection", *r.connection);
    params.emplace_back("nonce", r.nonce);
    // An endpoint that already has a query is extended with "&" so its own parameters survive.
    return endpoint + (endpoint.find('?') == std::string::npos ? "?" : "&") + http::form_encode(params);
}

namespace {

std::string random_token(size_t bytes) { return crypto::base64url_encode(crypto::random_bytes(bytes)); }

}  // namespace

TokenResponse exchange_code(const std::string& token_endpoint, const FormFields& form, const BrokerOptions& broker) {
    const auto response = send_in_contexts(form_request(token_endpoint, form, broker), "token endpoint request failed",
                                           "reading token endpoint response body",
                                           "building HTTP client for token exchange");
    // The refusal may echo the request: its one-time code, verifier or secret stay out of the text.
    if (!response.ok())
        throw Error("OIDC token exchange failed — IdP returned " + http::status_line(response.status) + ": " +
                    answer_excerpt(response.body,
                                   http::form_values(form, {"code", "code_verifier", "refresh_token", "client_secret"})));
    return parse_token_response(response.body, true);
}

OidcSignIn sign_in(const OidcConfig& config, const std::optional<std::string>& connection_hint, const SignInDeps& deps) {
    // Three independent values, each tying down one step: state the redirect, nonce the id token,
    // and verifier the code exchange. The verifier's 32 bytes encode to 43 characters, the least
    // PKCE allows.
    const std::string state = random_token(16);
    const std::string nonce = random_token(16);
    const std::string verifier = random_token(32);

    // The port first: a busy port is reported before the broker is contacted.
    auto listener = with_context("failed to bind loopback listener for OIDC redirect",
                                 [&] { return LoopbackListener::bind(state); });
    const std::string redirect_uri = listener.redirect_uri();

    with_context("invalid OIDC issuer URL: " + config.issuer, [&] { http::parse_url(config.issuer); });
    // The key set is read here too, so a broken key-set address fails before the browser opens.
    auto meta = with_context("OIDC discovery failed for " + config.issuer, [&] {
        auto discovered = discover(config.issuer, deps.broker);
        fetch_jwks(discovered.jwks_uri, deps.broker);
        return discovered;
    });
    // Tested before the browser opens, so nobody signs in only to find that the code can't be
    // exchanged.
    if (!meta.token_endpoint) throw Error("provider metadata is missing token_endpoint");

    AuthorizationRequest request{config.client_id, state, pkce_challenge(verifier), redirect_uri, nonce,
                                 config.scopes,    connection_hint};
    const std::string url = authorization_url(meta.authorization_endpoint, request);
    // The listener is already serving, so a redirect that comes back before wait() is called is
    // kept for it.
    with_context("failed to open system browser for sign-in", [&] { deps.open_browser(url); });

    CapturedRedirect redirect = listener.wait(deps.redirect_timeout);
    if (redirect.state != state) throw Error("OIDC state mismatch — possible CSRF, refusing to continue");

    // The redirect_uri must be the same string the authorization request carried, or the broker
    // refuses the code. The verifier leaves the process here for the first time; until now only
    // its hash was sent.
    TokenResponse tokens = exchange_code(*meta.token_endpoint,
                                         {{"grant_type", "authorization_code"},
                                          {"code", redirect.code},
                                          {"redirect_uri", redirect_uri},
                                          {"client_id", config.client_id},
                                          {"code_verifier", verifier}},
                                         deps.broker);
    const std::string& id_token = *tokens.id_token;

    auto header = with_context("could not decode id_token header", [&] { return decode_jwt_header(id_token); });
    id_token_kid(header);  // fails before the key set is fetched again
    // Read again because the user may have taken minutes in the browser and the signing keys may
    // have changed since the first read.
    Json jwks = fetch_sign_in_jwks(meta.jwks_uri, deps.broker);
    IdTokenClaims claims = verify_id_token(id_token, jwks, VerifyRules{config.issuer, config.client_id, now()});
    // A token without a nonce is refused too, as it can't be tied to this request.
    if (!claims.nonce || *claims.nonce != nonce) throw Error("id_token nonce mismatch — refusing to continue");

    // The outcome carries only a hash of the id token; the token itself goes into the keychain.
    OidcSignIn outcome{mint_session_id(),
                       claims.subject,
                       config.issuer,
                       crypto::sha256_hex(id_token),
                       claims.email,
                       claims.display_name,
                       expiry_from_seconds(tokens.expires_in, now())};
    StoredTokens stored{tokens.access_token, tokens.refresh_token, id_token, tokens.token_type.value_or("Bearer")};
    // Filed under the new session id, the link between the returned record and its tokens. If
    // storing fails, the sign-in fails and no outcome is returned.
    with_context("failed to persist OIDC tokens to OS keychain",
                 [&] { TokenVault(deps.keychain_store()).store(outcome.session_id, stored); });
    return outcome;
}

}  // namespace varnoth::oidc
