// The kinds of lakehouse catalog and which settings of each are secrets (kept in the keychain,
// never in the knowledge base).
#pragma once
#include <optional>
#include <string_view>
#include <vector>

namespace varnoth::lakehouse_catalogs {

enum class CatalogKind { Glue, Unity, BigLake };

// "glue"/"aws_glue", "unity"/"unity_catalog"/"databricks_unity", "biglake"/"gcp_biglake" in any
// ASCII case, nothing trimmed; anything else gives nothing.
std::optional<CatalogKind> parse_catalog_kind(std::string_view text);

// The member the keychain secret fills for a stored kind ("pat" for unity, "access_token" for
// biglake); exact and case-sensitive, nothing for glue or any other text.
std::optional<std::string_view> secret_field_for_kind(std::string_view kind);

// The credential members of a stored kind's settings that belong in the keychain: the secret
// field above, or for glue "secret_access_key" and "session_token".
std::vector<std::string_view> credential_members(std::string_view kind);

// Every credential member of any kind; none may stay in a stored configuration.
inline constexpr std::string_view kAllCredentialMembers[] = {"pat", "access_token", "secret_access_key",
                                                             "session_token"};

}  // namespace varnoth::lakehouse_catalogs
