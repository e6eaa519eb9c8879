// A lakehouse catalog over the Unity Catalog REST API (2.1 tables endpoints): registers an
// external table (created when unknown, updated otherwise), reads it back and deletes it. The
// token goes only to the configured workspace host (the HTTP client follows no redirects).
#pragma once
#include "lakehouse_catalogs/catalog_rest.hpp"
#include "query_engine/lakehouse/lakehouse_catalog.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth::lakehouse_catalogs {

struct UnityCatalogConfig {
    std::string workspace_url;
    std::string pat;
    std::optional<std::uint64_t> timeout_seconds;  // 30 when absent

    // Strict: missing or repeated keys and wrong types are errors naming the key.
    static UnityCatalogConfig from_json_text(std::string_view text);
};

// "LONG", "DECIMAL", …: the Unity type name of a column's type text.
std::string map_type_to_unity(std::string_view type_text);
// Each `.`-separated piece percent-encoded (unreserved characters kept).
std::string unity_url_encode(std::string_view dotted_name);
// The create/update body, keys in the order the API documents them.
Json unity_table_body(const lakehouse::LakehouseTableSpec& spec);
lakehouse::LakehouseTableRef unity_value_to_ref(const lakehouse::LakehouseTableId& id, const Json& value);

class UnityLakehouseCatalog final : public lakehouse::LakehouseCatalog {
public:
    // InvalidSpec for a blank workspace_url or pat.
    static std::unique_ptr<UnityLakehouseCatalog> from_config(const UnityCatalogConfig& config);

    std::string_view kind() const override { return "unity"; }
    lakehouse::LakehouseTableRef register_table(const lakehouse::LakehouseTableSpec& spec) override;
    lakehouse::LakehouseTableRef get_table(const lakehouse::LakehouseTableId& id) override;
    void delete_table(const lakehouse::LakehouseTableId& id) override;

private:
    UnityLakehouseCatalog(std::string base_url, CatalogRest rest)
        : base_url_(std::move(base_url)), rest_(std::move(rest)) {}

    std::optional<Json> try_get(const lakehouse::LakehouseTableId& id) const;
    std::string table_url(const lakehouse::LakehouseTableId& id) const;

    std::string base_url_;
    CatalogRest rest_;
};

}  // namespace varnoth::lakehouse_catalogs
