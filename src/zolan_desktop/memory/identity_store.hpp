// Records and helpers of the identity side of the knowledge base: ids, the user identity, the
// connection dependency report and the safe delete. The store operations themselves are
// KnowledgeBase methods (identity_meta_store.cpp, workspace_store.cpp,
// connection_profile_store.cpp, user_identity_store.cpp).
#pragma once
#include "common/json.hpp"
#include "memory/rows/catalog_rows.hpp"
#include "memory/rows/meta_identity_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

// The identity keys of schema_meta.
namespace identity_keys {
inline constexpr std::string_view kMode = "identity.mode";
inline constexpr std::string_view kUserId = "identity.user_id";
inline constexpr std::string_view kUserDisplayName = "identity.user_display_name";
inline constexpr std::string_view kUserEmail = "identity.user_email";
inline constexpr std::string_view kActiveWorkspaceId = "identity.active_workspace_id";
inline constexpr std::string_view kCurrentSession = "identity.oidc.current_session";
}  // namespace identity_keys

namespace memory {
class Connection;
// The active workspace when its pointer names an existing workspace, on the caller's connection
// (inside its transaction); active_workspace_id below repairs the other cases.
std::optional<std::string> read_active_workspace_id(Connection& conn);
// The pointer, or when it is missing or dangling the first workspace in canonical order, which
// becomes the pointer; throws when no workspace exists. Reads and repairs on `conn` alone.
std::string active_workspace_id(Connection& conn);
}  // namespace memory

// "{prefix}_{milliseconds since the epoch in hex}{16 hex digits of a random 64-bit value}".
std::string new_id(std::string_view prefix);
// The same with the clock and the random value given (for tests); a negative time counts as 0.
std::string format_id(std::string_view prefix, std::int64_t unix_ms, std::uint64_t random);

struct UserIdentity {
    std::string user_id;
    std::optional<std::string> display_name;
    std::optional<std::string> email;
    std::optional<std::string> active_workspace_id;
    std::string mode;
    std::optional<memory::IdentitySessionRow> session;

    Json to_json() const;
};

enum class DeleteMode { block, cascade };

struct ConnectionDependencyReport {
    std::string profile_key;
    std::string workspace_id;
    std::vector<memory::CatalogDatasetRow> dependent_datasets;

    Json to_json() const;  // dataset_count is the number of dependent datasets
};

struct ConnectionDeleteResult {
    bool deleted_profile = false;
    std::uint64_t deleted_datasets = 0;

    Json to_json() const;
};

// The sink-URI prefix under which a profile's catalogued datasets live; empty when the provider
// has no rule or a needed setting is missing.
std::string sink_uri_prefix(std::string_view provider, std::string_view public_config_json);

}  // namespace varnoth
