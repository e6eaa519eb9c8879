// Store operations of the sign-in sessions: the identity_sessions rows, the current-session
// pointer and the identity mode in schema_meta. Tokens are not here (the keychain holds them).
#pragma once
#include "memory/knowledge_base.hpp"
#include "memory/rows/meta_identity_rows.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace varnoth::memory {

// The person and tokens a completed sign-in brought back, as the row stores them.
struct NewIdentitySession {
    std::string session_id;
    std::string subject;
    std::string issuer;
    std::optional<std::string> email;
    std::optional<std::string> display_name;
    std::string id_token_hash;
    std::string expires_at;  // RFC 3339
};

class IdentitySessionStore {
public:
    explicit IdentitySessionStore(const KnowledgeBase& kb) : kb_(kb) {}

    // "local" when absent.
    std::string identity_mode() const;
    // Only "local" or "oidc"; anything else fails and writes nothing.
    void set_identity_mode(std::string_view mode) const;

    std::optional<std::string> current_session_id() const;
    // Clears the pointer only while it still names `session_id`: a sign-in may have moved it on
    // since the caller read it.
    void clear_current_session_id(const std::string& session_id) const;

    std::optional<IdentitySessionRow> get(const std::string& session_id) const;
    void touch(const std::string& session_id, const std::string& now_rfc3339) const;

    // In one transaction: the row upserted on (issuer, subject) — the person keeps their user id
    // and created_at, `new_user_id` is used only for a first sign-in — the pointer moved to it and
    // the mode set to "oidc". Returns the row as stored.
    IdentitySessionRow record_sign_in(const NewIdentitySession& session, const std::string& new_user_id,
                                      const std::string& now_rfc3339) const;

    // Moves the expiry after a refresh; last_seen_at becomes CURRENT_TIMESTAMP.
    void update_expiry(const std::string& session_id, const std::string& expires_at) const;

    // In one transaction: the row deleted, the pointer cleared when it named the row, mode "local".
    void sign_out(const std::optional<std::string>& session_id) const;

private:
    const KnowledgeBase& kb_;
};

}  // namespace varnoth::memory
