// The sign-in tokens of one identity session, kept in the keychain as one compact JSON object
// under service "dev.varnoth.desktop.identity" and the session id as account. The tokens never
// leave the back end; the session row keeps only a hash of the ID token.
#pragma once
#include "identity/keychain.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace varnoth::oidc {

struct StoredTokens {
    std::string access_token;
    std::optional<std::string> refresh_token;
    std::string id_token;
    std::string token_type;

    // {"access_token":…,"refresh_token":…|null,"id_token":…,"token_type":…}
    std::string to_text() const;
    // Keys in any order, unknown keys ignored; missing or mistyped keys fail.
    static StoredTokens parse(std::string_view text);
};

std::string identity_keychain_service();

class TokenVault {
public:
    explicit TokenVault(SecretStore& keychain) : keychain_(keychain) {}

    // Nothing when the session has no entry.
    std::optional<StoredTokens> load(const std::string& session_id) const;
    void store(const std::string& session_id, const StoredTokens& tokens) const;
    // A missing entry counts as success.
    void remove(const std::string& session_id) const;

private:
    SecretStore& keychain_;
};

}  // namespace varnoth::oidc
