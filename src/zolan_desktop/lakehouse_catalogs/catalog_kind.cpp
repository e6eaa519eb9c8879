/*
 * Maps the text names of the catalog kinds to enum values and to the settings that count as
 * secrets; parsing accepts aliases, while the secret lookups take only the stored spelling.
 */
#include "lakehouse_catalogs/catalog_kind.hpp"

#include "common/unicode_text.hpp"

namespace varnoth::lakehouse_catalogs {

std::optional<CatalogKind> parse_catalog_kind(std::string_view text) {
    const std::string lower = text::to_lower(text);
    if (lower == "glue" || lower == "aws_glue") return CatalogKind::Glue;
    if (lower == "unity" || lower == "unity_catalog" || lower == "databricks_unity") return CatalogKind::Unity;
    if (lower == "biglake" || lower == "gcp_biglake") return CatalogKind::BigLake;
    return std::nullopt;
}

std::optional<std::string_view> secret_field_for_kind(std::string_view kind) {
    if (kind == "unity") return "pat";
    if (kind == "biglake") return "access_token";
    return std::nullopt;
}

std::vector<std::string_view> credential_members(std::string_view kind) {
    if (kind == "glue") return {"secret_access_key", "session_token"};
    // The single-secret kinds take their member from secret_field_for_kind, so the two lookups
    // cannot disagree. The returned views point to string literals and outlive the call.
    if (auto field = secret_field_for_kind(kind)) return {*field};
    return {};
}

}  // namespace varnoth::lakehouse_catalogs
