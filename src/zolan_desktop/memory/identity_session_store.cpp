/*
 * Keeps sign-in state in two places: a row per signed-in person in identity_sessions, and two
 * schema_meta keys holding the identity mode and the current session id. Signing in writes the row
 * first, then the pointer and the mode; signing out undoes this, and both run in a transaction so
 * the places change together. The other methods are single statements on a connection acquired for
 * the call.
 */
#include "memory/identity_session_store.hpp"

#include "memory/connection.hpp"
#include "memory/row_record.hpp"

namespace varnoth::memory {

namespace {

// The same text as identity_keys::kMode, and the key below matches identity_keys::kCurrentSession.
// Each pair must stay equal, or code using one constant would miss what was written through the
// other.
constexpr std::string_view kModeKey = "identity.mode";
constexpr std::string_view kCurrentSessionKey = "identity.oidc.current_session";

constexpr const char* kMetaUpsert =
    "INSERT INTO schema_meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// The comparison and the delete are one statement, so no other writer can move the pointer between
// them.
constexpr const char* kClearSessionPointer = "DELETE FROM schema_meta WHERE key = ?1 AND value = ?2";

constexpr const char* kSelectSession =
    "SELECT session_id, user_id, subject, issuer, email, display_name, id_token_hash, expires_at, created_at, "
    "last_seen_at FROM identity_sessions WHERE session_id = ?1";

void check_mode(std::string_view mode) {
    // The match is exact: "OIDC" and an empty string are both refused.
    if (mode != "local" && mode != "oidc")
        throw InvalidInput("invalid identity mode '" + std::string(mode) + "' — expected 'local' or 'oidc'");
}

std::optional<IdentitySessionRow> read_session(Connection& conn, const std::string& session_id) {
    auto stmt = conn.query(kSelectSession, {session_id});
    if (!stmt.next()) return std::nullopt;
    return read_record<IdentitySessionRow>(stmt);
}

}  // namespace

std::string IdentitySessionStore::identity_mode() const {
    auto conn = kb_.acquire();
    return conn->query_text("SELECT value FROM schema_meta WHERE key = ?1", {kModeKey}).value_or("local");
}

void IdentitySessionStore::set_identity_mode(std::string_view mode) const {
    // Checked before a connection is acquired, so a refused mode never reaches the database.
    check_mode(mode);
    auto conn = kb_.acquire();
    conn->execute(kMetaUpsert, {kModeKey, mode});
}

std::optional<std::string> IdentitySessionStore::current_session_id() const {
    auto conn = kb_.acquire();
    return conn->query_text("SELECT value FROM schema_meta WHERE key = ?1", {kCurrentSessionKey});
}

void IdentitySessionStore::clear_current_session_id(const std::string& session_id) const {
    auto conn = kb_.acquire();
    conn->execute(kClearSessionPointer, {kCurrentSessionKey, session_id});
}

std::optional<IdentitySessionRow> IdentitySessionStore::get(const std::string& session_id) const {
    auto conn = kb_.acquire();
    return read_session(*conn, session_id);
}

void IdentitySessionStore::touch(const std::string& session_id, const std::string& now_rfc3339) const {
    auto conn = kb_.acquire();
    // An unknown session id matches no row, and the update then changes nothing without failing.
    conn->execute("UPDATE identity_sessions SET last_seen_at = ?2 WHERE session_id = ?1", {session_id, now_rfc3339});
}

IdentitySessionRow IdentitySessionStore::record_sign_in(const NewIdentitySession& s, const std::string& new_user_id,
                                                        const std::string& now_rfc3339) const {
    auto conn = kb_.acquire();
    Transaction tx(*conn);
    // The earlier user id has to be found before the upsert, because the upsert overwrites user_id
    // with the value it is given. If a first sign-in stored "u1" and the person returns with
    // new_user_id "u2", this finds "u1" and that is written again.
    auto user_id = conn->query_text(
        "SELECT user_id FROM identity_sessions WHERE issuer = ?1 AND subject = ?2 "
        "ORDER BY datetime(created_at) DESC LIMIT 1",
        {s.issuer, s.subject});
    // ?9 fills both created_at and last_seen_at on a first sign-in. On a conflict created_at is
    // absent from the SET list and so keeps its value, while session_id is replaced, so the
    // person's previous session id no longer finds a row.
    conn->execute(
        "INSERT INTO identity_sessions (session_id, user_id, subject, issuer, email, display_name, id_token_hash, "
        "expires_at, created_at, last_seen_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9) "
        "ON CONFLICT(issuer, subject) DO UPDATE SET session_id = excluded.session_id, user_id = excluded.user_id, "
        "email = excluded.email, display_name = excluded.display_name, id_token_hash = excluded.id_token_hash, "
        "expires_at = excluded.expires_at, last_seen_at = excluded.last_seen_at",
        {s.session_id, user_id.value_or(new_user_id), s.subject, s.issuer, s.email, s.display_name, s.id_token_hash,
         s.expires_at, now_rfc3339});
    // Looked up by the new session id, which works after an insert and after an update alike,
    // since the conflict branch rewrites that column. It also picks up the created_at that was
    // kept.
    auto row = read_session(*conn, s.session_id);
    if (!row) throw Error("identity session vanished after insert");
    conn->execute(kMetaUpsert, {kCurrentSessionKey, s.session_id});
    conn->execute(kMetaUpsert, {kModeKey, "oidc"});
    tx.commit();
    return *row;
}

void IdentitySessionStore::update_expiry(const std::string& session_id, const std::string& expires_at) const {
    auto conn = kb_.acquire();
    conn->execute("UPDATE identity_sessions SET expires_at = ?2, last_seen_at = CURRENT_TIMESTAMP WHERE session_id = ?1",
                  {session_id, expires_at});
}

void IdentitySessionStore::sign_out(const std::optional<std::string>& session_id) const {
    auto conn = kb_.acquire();
    Transaction tx(*conn);
    // Without a session id only the mode changes; the session rows and the pointer stay as they
    // are.
    if (session_id) {
        conn->execute("DELETE FROM identity_sessions WHERE session_id = ?1", {*session_id});
        // A pointer that names a different session is left in place.
        conn->execute(kClearSessionPointer, {kCurrentSessionKey, *session_id});
    }
    conn->execute(kMetaUpsert, {kModeKey, "local"});
    tx.commit();
}

}  // namespace varnoth::memory
