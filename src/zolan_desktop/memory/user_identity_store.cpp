// The user identity: the local user from schema_meta, or the signed-in person of the current
// identity session.
#include "common/json_optional.hpp"
#include "memory/identity_store.hpp"
#include "memory/knowledge_base.hpp"

#include "common/unicode_text.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {
namespace {

constexpr size_t kMaxDisplayName = 120;
constexpr size_t kMaxEmail = 200;

std::optional<memory::IdentitySessionRow> session_row(const KnowledgeBase& kb, const std::string& session_id) {
    auto conn = kb.acquire();
    auto stmt = conn->query("SELECT session_id, user_id, subject, issuer, email, display_name, id_token_hash, "
                            "expires_at, created_at, last_seen_at FROM identity_sessions WHERE session_id = ?1",
                            {session_id});
    if (!stmt.next()) return std::nullopt;
    return memory::read_record<memory::IdentitySessionRow>(stmt);
}

// The trimmed value, or the length message when it has more characters than allowed.
std::string checked(const std::string& value, size_t limit, const char* message) {
    std::string trimmed(text::trim(value));
    if (text::char_count(trimmed) > limit) throw InvalidInput(message);
    return trimmed;
}

}  // namespace

Json UserIdentity::to_json() const {
    Json j = Json::object();
    j["user_id"] = user_id;
    j["display_name"] = or_null(display_name);
    j["email"] = or_null(email);
    j["active_workspace_id"] = or_null(active_workspace_id);
    j["mode"] = mode;
    j["session"] = session ? memory::record_to_json(*session) : Json();
    return j;
}

UserIdentity KnowledgeBase::get_user_identity() const {
    UserIdentity identity;
    identity.mode = meta_get(identity_keys::kMode).value_or("local");
    // The session as stored: no expiry check here, and a dangling pointer simply gives none.
    if (identity.mode == "oidc")
        if (auto id = meta_get(identity_keys::kCurrentSession)) identity.session = session_row(*this, *id);
    if (identity.session) {
        identity.user_id = identity.session->user_id;
        identity.display_name = identity.session->display_name;
        identity.email = identity.session->email;
    } else {
        auto user_id = meta_get(identity_keys::kUserId);
        if (!user_id) {
            user_id = new_id("user");
            meta_set(identity_keys::kUserId, *user_id);
        }
        identity.user_id = *user_id;
        identity.display_name = meta_get(identity_keys::kUserDisplayName);
        identity.email = meta_get(identity_keys::kUserEmail);
    }
    identity.active_workspace_id = meta_get(identity_keys::kActiveWorkspaceId);
    return identity;
}

void KnowledgeBase::update_user_identity(const std::optional<std::string>& display_name,
                                         const std::optional<std::string>& email) const {
    // Both values are checked before either is written, so a refused e-mail does not leave a new
    // display name behind.
    std::optional<std::string> name, mail;
    if (display_name) name = checked(*display_name, kMaxDisplayName, "display name is too long (max 120 chars)");
    if (email) mail = checked(*email, kMaxEmail, "email is too long (max 200 chars)");
    auto conn = acquire();
    memory::Transaction tx(*conn);
    const char* upsert = "INSERT INTO schema_meta (key, value) VALUES (?1, ?2) "
                         "ON CONFLICT(key) DO UPDATE SET value = excluded.value";
    if (name) conn->execute(upsert, {identity_keys::kUserDisplayName, *name});
    if (mail) conn->execute(upsert, {identity_keys::kUserEmail, *mail});
    tx.commit();
}

}  // namespace varnoth
