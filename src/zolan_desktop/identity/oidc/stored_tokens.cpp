/*
 * Turns a session's tokens into JSON text and back, and moves that text in and out of a
 * SecretStore. Storing runs to_text and then the keychain write; loading runs the keychain read
 * and then parse, which refuses a damaged entry instead of returning half-filled tokens.
 * TokenVault holds only a reference to the store, so the store must outlive it. Keychain
 * exceptions are rethrown as Error with a prefix naming the operation.
 */
#include "identity/oidc/stored_tokens.hpp"

#include "common/json.hpp"

#include "common/json_describe.hpp"
#include "common/json_optional.hpp"
#include "identity/oidc/error_chain.hpp"
#include "memory/secret_store.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::oidc {

namespace {

// The error names only the key, so no token value gets into the message. An empty string passes.
std::string required(const Json& doc, const char* key) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) throw Error(std::string("missing or non-string '") + key + "'");
    return it->get<std::string>();
}

}  // namespace

std::string StoredTokens::to_text() const {
    Json doc = Json::object();
    doc["access_token"] = access_token;
    doc["refresh_token"] = or_null(refresh_token);
    doc["id_token"] = id_token;
    doc["token_type"] = token_type;
    return doc.dump();
}

StoredTokens StoredTokens::parse(std::string_view text) {
    return with_context("failed to parse stored tokens", [&] {
        // The parser's own message would quote part of the secret.
        Json doc = parse_json_or_discarded(text);
        if (doc.is_discarded() || !doc.is_object()) throw Error("stored tokens are not one JSON object");
        StoredTokens tokens;
        tokens.access_token = required(doc, "access_token");
        tokens.id_token = required(doc, "id_token");
        tokens.token_type = required(doc, "token_type");
        // An absent key and an explicit null both leave refresh_token empty, while another type,
        // such as a number, is an error rather than being read as "no token".
        if (auto it = doc.find("refresh_token"); it != doc.end() && !it->is_null()) {
            if (!it->is_string()) throw Error("'refresh_token' is not a string");
            tokens.refresh_token = it->get<std::string>();
        }
        return tokens;
    });
}

std::string identity_keychain_service() { return memory::WorkspaceSecrets::service("identity"); }

std::optional<StoredTokens> TokenVault::load(const std::string& session_id) const {
    std::optional<std::string> text;
    try {
        text = keychain_.get(identity_keychain_service(), session_id);
    } catch (const std::exception& e) {
        throw Error(std::string("failed to read OS keychain: ") + e.what());
    }
    // Parsing stands outside the try, so a damaged entry is reported as a parse failure and not as
    // a keychain read failure.
    if (!text) return std::nullopt;
    return StoredTokens::parse(*text);
}

void TokenVault::store(const std::string& session_id, const StoredTokens& tokens) const {
    try {
        // to_text runs inside the try too, so a serialisation failure, such as the JSON library
        // refusing invalid UTF-8, carries the same prefix as a failed write.
        keychain_.set(identity_keychain_service(), session_id, tokens.to_text());
    } catch (const std::exception& e) {
        throw Error(std::string("failed to write to OS keychain: ") + e.what());
    }
}

void TokenVault::remove(const std::string& session_id) const {
    try {
        keychain_.remove(identity_keychain_service(), session_id);
    } catch (const std::exception& e) {
        throw Error(std::string("failed to clear identity keychain entry: ") + e.what());
    }
}

}  // namespace varnoth::oidc
