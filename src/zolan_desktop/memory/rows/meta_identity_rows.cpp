/*
 * Gives workspaces, connection profiles and sign-in sessions their key tables. The three records
 * share no code path, but profiles refer to a workspace through workspace_id. Each table is built
 * on the first call to its schema method, and the language guarantees a single construction even
 * when threads make that first call together. The returned reference stays valid until static
 * objects are destroyed at program exit.
 */
#include "zolan_desktop/memory/rows/meta_identity_rows.hpp"

namespace varnoth::memory {

const RecordSchema<WorkspaceRow>& WorkspaceRow::schema() {
    using R = WorkspaceRow;
    // is_default is a 64-bit integer member and not a bool, so the flag is held as a number, with
    // 0 as its starting value.
    static const RecordSchema<R> s("WorkspaceRow", KeyStyle::snake_case,
                                   {
                                       {"workspace_id", &R::workspace_id},
                                       {"name", &R::name},
                                       {"color_hex", &R::color_hex},
                                       {"environment_label", &R::environment_label},
                                       {"is_default", &R::is_default},
                                       {"created_at", &R::created_at},
                                       {"updated_at", &R::updated_at},
                                   });
    return s;
}

const RecordSchema<ConnectionProfileRow>& ConnectionProfileRow::schema() {
    using R = ConnectionProfileRow;
    // has_secret is likewise an integer flag and says only whether a secret exists. last_used_at
    // is the one optional member, so a profile that has not been used needs no placeholder time.
    static const RecordSchema<R> s("ConnectionProfileRow", KeyStyle::snake_case,
                                   {
                                       {"profile_id", &R::profile_id},
                                       {"workspace_id", &R::workspace_id},
                                       {"profile_key", &R::profile_key},
                                       {"label", &R::label},
                                       {"provider", &R::provider},
                                       {"public_config_json", &R::public_config_json},
                                       {"has_secret", &R::has_secret},
                                       {"last_used_at", &R::last_used_at},
                                       {"created_at", &R::created_at},
                                       {"updated_at", &R::updated_at},
                                   });
    return s;
}

const RecordSchema<IdentitySessionRow>& IdentitySessionRow::schema() {
    using R = IdentitySessionRow;
    // Only email and display_name can be absent; user_id, subject, issuer and the token hash are
    // plain strings with no way to express a missing value.
    static const RecordSchema<R> s("IdentitySessionRow", KeyStyle::snake_case,
                                   {
                                       {"session_id", &R::session_id},
                                       {"user_id", &R::user_id},
                                       {"subject", &R::subject},
                                       {"issuer", &R::issuer},
                                       {"email", &R::email},
                                       {"display_name", &R::display_name},
                                       {"id_token_hash", &R::id_token_hash},
                                       {"expires_at", &R::expires_at},
                                       {"created_at", &R::created_at},
                                       {"last_seen_at", &R::last_seen_at},
                                   });
    return s;
}

}  // namespace varnoth::memory
