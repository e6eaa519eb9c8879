// Records of the identity side of the knowledge base: workspaces, their saved connection
// profiles and sign-in sessions. Profile secrets and identity tokens are never stored in these
// tables (the keychain holds them), so the records carry only a flag and a hash.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth::memory {

struct WorkspaceRow {
    std::string workspace_id;
    std::string name;
    std::optional<std::string> color_hex;
    std::optional<std::string> environment_label;
    std::int64_t is_default = 0;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<WorkspaceRow>& schema();
};

// The table's `status` column is not part of the record.
struct ConnectionProfileRow {
    std::string profile_id;
    std::string workspace_id;
    std::string profile_key;
    std::string label;
    std::string provider;
    std::string public_config_json;  // JSON text, written as a string
    std::int64_t has_secret = 0;
    std::optional<std::string> last_used_at;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<ConnectionProfileRow>& schema();
};

struct IdentitySessionRow {
    std::string session_id;
    std::string user_id;
    std::string subject;
    std::string issuer;
    std::optional<std::string> email;
    std::optional<std::string> display_name;
    std::string id_token_hash;
    std::string expires_at;
    std::string created_at;
    std::string last_seen_at;

    static const RecordSchema<IdentitySessionRow>& schema();
};

}  // namespace varnoth::memory
