/*
 * Keeps the signed-in identity consistent across two stores: the knowledge base holds the session
 * rows and the pointer to the current one, the keychain holds the tokens. Sign-in, sign-out and
 * refresh change them under lock_, while slow browser and broker work runs outside it. Because of
 * that gap, generation_ counts completed sign-ins and sign-outs, and a refresh compares it before
 * and after its requests to learn whether its session still stands.
 */
#include "identity/oidc/identity_sessions.hpp"

#include "identity/oidc/error_chain.hpp"
#include "identity/oidc/id_token.hpp"
#include "identity/oidc/stored_tokens.hpp"
#include "identity/oidc/timestamps.hpp"
#include "memory/identity_session_store.hpp"
#include "memory/knowledge_base.hpp"

#include <iostream>

namespace varnoth::oidc {

namespace {

constexpr const char* kNotConfigured =
    "Auth0 is not configured in this build (set VARNOTH_AUTH0_DOMAIN + VARNOTH_AUTH0_CLIENT_ID env vars or "
    "replace the placeholder constants in identity_providers)";

// A null slot and an empty one are treated alike. The returned shared_ptr keeps the knowledge base
// alive for the caller even if the slot is changed meanwhile.
std::shared_ptr<KnowledgeBase> require(const KnowledgeBaseSlot& slot) {
    auto kb = slot ? slot->get() : nullptr;
    if (!kb) throw NotReady("Knowledge base not initialized");
    return kb;
}

// An empty function leaves the options' own cancel hook in place.
BrokerOptions with_cancel(BrokerOptions options, const std::function<bool()>& cancelled) {
    if (cancelled) options.cancelled = cancelled;
    return options;
}

// Failures are logged and swallowed, so a broker that is down cannot make a sign-out fail; a
// broker without a revocation endpoint is simply left alone.
void revoke_quietly(const OidcConfig& config, const std::string& refresh_token, const BrokerOptions& broker) {
    try {
        auto meta = discover(config.issuer, broker);
        if (!meta.revocation_endpoint) return;
        revoke_refresh_token(*meta.revocation_endpoint, config.client_id, refresh_token, broker);
    } catch (const std::exception& e) {
        // The local sign-out is done; the broker forgets the token at its own expiry.
        std::cerr << "[identity] refresh token revocation failed: " << join_error_chain(e, ": ") << "\n" << std::flush;
    }
}

}  // namespace

memory::IdentitySessionRow IdentitySessions::sign_in_with(const KnowledgeBaseSlot& slot, std::string_view provider) {
    auto id = parse_provider(provider);
    if (!id) throw InvalidInput("unknown provider '" + std::string(provider) + "'");
    auto broker = auth0_config();
    if (!broker) throw NotReady(kNotConfigured);
    require(slot);  // before the browser opens

    OidcSignIn outcome;
    try {
        // Runs without lock_, so a user lingering in the browser blocks neither a sign-out nor a
        // refresh.
        outcome = sign_in(OidcConfig::for_auth0(*broker), std::string(provider_broker_hint(*id)), deps_);
    } catch (const std::exception& e) {
        // fmt_err_chain logs the failure and joins its causes, so the new Error carries the full
        // text and needs no nested exception.
        throw Error(fmt_err_chain(e));
    }

    TokenVault vault(deps_.keychain_store());
    std::lock_guard lock(lock_);
    std::optional<std::string> previous;
    memory::IdentitySessionRow row;
    try {
        // Fetched again because the slot may have changed while the browser was open.
        auto kb = require(slot);
        memory::IdentitySessionStore store(*kb);
        // Read before the new row is recorded, since afterwards the pointer names the new session.
        previous = store.current_session_id();
        row = store.record_sign_in({outcome.session_id, outcome.subject, outcome.issuer, outcome.email,
                                    outcome.display_name, outcome.id_token_hash, format_rfc3339(outcome.expires_at)},
                                   mint_user_oidc_id(), format_rfc3339(now()));
    } catch (...) {
        // Nothing refers to the new tokens unless the record was written.
        try {
            vault.remove(outcome.session_id);
        } catch (const std::exception& e) {
            std::cerr << "[identity] " << e.what() << "\n" << std::flush;
        }
        // Rethrows the recording error; a failed token removal above is only logged and does not
        // replace it.
        throw;
    }
    // Raised only once the row is written, so a failed sign-in does not make a running refresh
    // discard its result.
    ++generation_;
    // The old tokens go last, when the new session is in place. The id comparison keeps the tokens
    // just stored from being deleted when both ids are equal.
    if (previous && *previous != outcome.session_id) {
        try {
            vault.remove(*previous);
        } catch (const std::exception& e) {
            std::cerr << "[identity] " << e.what() << "\n" << std::flush;
        }
    }
    return row;
}

std::optional<memory::IdentitySessionRow> IdentitySessions::current_session(const KnowledgeBase& kb) const {
    memory::IdentitySessionStore store(kb);
    auto id = store.current_session_id();
    if (!id) return std::nullopt;
    auto row = store.get(*id);
    if (!row) {
        // The pointer read above may be gone by now: a sign-in in between moves it to its own row,
        // which must stay current.
        store.clear_current_session_id(*id);
        return std::nullopt;
    }
    auto expiry = parse_timestamp(row->expires_at);
    const TimePoint t = now();
    // A session is still reported for kExpiryGrace after its expiry, which leaves a late refresh
    // time to renew it. Past that, or with an unreadable expiry, nothing is returned but the row
    // and pointer stay.
    if (!expiry || t - *expiry > kExpiryGrace) return std::nullopt;
    // The row was read before this call, so the returned copy does not show the new time.
    store.touch(*id, format_rfc3339(t));
    return row;
}

void IdentitySessions::sign_out(const KnowledgeBase& kb) {
    memory::IdentitySessionStore store(kb);
    TokenVault vault(deps_.keychain_store());
    // Declared outside the locked block so the refresh token survives for the revocation, which
    // needs the network and must not hold lock_.
    std::optional<StoredTokens> tokens;
    {
        std::lock_guard lock(lock_);
        ++generation_;
        auto id = store.current_session_id();
        if (id) {
            try {
                // Loaded before removal because revocation needs the token. If the keychain fails,
                // the session is still ended in the store below.
                tokens = vault.load(*id);
                vault.remove(*id);
            } catch (const std::exception& e) {
                std::cerr << "[identity] " << e.what() << "\n" << std::flush;
            }
        }
        store.sign_out(id);
    }
    auto broker = auth0_config();
    if (broker && tokens && tokens->refresh_token)
        revoke_quietly(OidcConfig::for_auth0(*broker), *tokens->refresh_token, deps_.broker);
}

// One pass of the background refresh. It returns quietly when there is nothing to do (no knowledge
// base, session or configuration, or an expiry still far off) and throws when a due session cannot
// be renewed.
void IdentitySessions::refresh_cycle(const KnowledgeBaseSlot& slot, const std::function<bool()>& cancelled) {
    auto kb = slot ? slot->get() : nullptr;
    if (!kb) return;
    memory::IdentitySessionStore store(*kb);
    auto id = store.current_session_id();
    if (!id) return;
    auto row = store.get(*id);
    if (!row) return;

    auto expiry = parse_timestamp(row->expires_at);
    if (!expiry) throw Error("unparseable expires_at: " + row->expires_at);
    // An expiry already past gives a negative difference, so an expired session is also refreshed.
    if (*expiry - now() > kRefreshThreshold) return;
    auto broker = auth0_config();
    if (!broker) return;
    const OidcConfig config = OidcConfig::for_auth0(*broker);
    const BrokerOptions options = with_cancel(deps_.broker, cancelled);

    std::uint64_t generation;
    {
        std::lock_guard lock(lock_);
        // Taken before the tokens are loaded, so a sign-out or sign-in from here on is noticed by
        // the comparison at the end.
        generation = generation_;
    }
    TokenVault vault(deps_.keychain_store());
    auto tokens = vault.load(*id);
    if (!tokens) throw Error("no stored tokens for session " + *id);
    if (!tokens->refresh_token) {
        std::cerr << "[identity-refresh] session " << *id << " has no refresh token; leaving for next tick\n" << std::flush;
        return;
    }

    // The parsed result is dropped; the call is made for its exception, so a malformed issuer is
    // told apart from a failed discovery.
    with_context("invalid OIDC issuer URL: " + config.issuer, [&] { http::parse_url(config.issuer); });
    auto meta = with_context("OIDC discovery failed during refresh", [&] { return discover(config.issuer, options); });
    // Fetched before the grant, so a key set failure stops the cycle while the stored refresh
    // token is still unspent.
    Json jwks = with_context("OIDC discovery failed during refresh", [&] { return fetch_jwks(meta.jwks_uri, options); });
    auto fresh = with_context("OIDC refresh exchange failed", [&] {
        if (!meta.token_endpoint) throw Error("provider metadata is missing token_endpoint");
        return refresh_grant(*meta.token_endpoint, config.client_id, *tokens->refresh_token, options);
    });
    if (fresh.id_token) {
        // A refreshed ID token is held to the sign-in's rules and must name the same person.
        auto claims = verify_id_token(*fresh.id_token, jwks, VerifyRules{config.issuer, config.client_id, now()});
        if (claims.subject != row->subject) throw Error("refreshed id_token names another subject");
    }
    // What the broker leaves out is carried over: an answer with only an access token keeps the
    // old refresh token and ID token. The token type is kept from the old entry in either case.
    StoredTokens renewed{fresh.access_token, fresh.refresh_token ? fresh.refresh_token : tokens->refresh_token,
                         fresh.id_token.value_or(tokens->id_token), tokens->token_type};
    const TimePoint new_expiry = expiry_from_seconds(fresh.expires_in, now());

    {
        std::lock_guard lock(lock_);
        // A sign-out or another sign-in while the request was out: the result is not wanted.
        if (generation != generation_ || store.current_session_id() != id) {
            std::cerr << "[identity-refresh] session " << *id << " ended during refresh; new tokens dropped\n"
                      << std::flush;
            return;
        }
        // Tokens before expiry: if the keychain write throws, the row keeps its old expiry and the
        // session is still due at the next cycle. Holding lock_ over both keeps a sign-out from
        // slipping in between.
        vault.store(*id, renewed);
        store.update_expiry(*id, format_rfc3339(new_expiry));
    }
    std::cerr << "[identity-refresh] refreshed session " << *id << " — new expiry " << format_rfc3339(new_expiry)
              << "\n"
              << std::flush;
}

namespace {
// A function-local static is built on first use, so no other static object can reach it before it
// exists.
Guarded<std::shared_ptr<IdentitySessions>>& instance() {
    static Guarded<std::shared_ptr<IdentitySessions>> slot;
    return slot;
}
}  // namespace

// Creation happens inside the guard, so simultaneous first callers share one object, and with it
// one lock_ and one generation_.
std::shared_ptr<IdentitySessions> identity_sessions() {
    return instance().with([](std::shared_ptr<IdentitySessions>& s) {
        if (!s) s = std::make_shared<IdentitySessions>(SignInDeps{});
        return s;
    });
}

// Callers that already hold the former object keep it. Passing null makes the next
// identity_sessions() call create a default one.
void use_identity_sessions(std::shared_ptr<IdentitySessions> sessions) { instance().set(std::move(sessions)); }

}  // namespace varnoth::oidc
