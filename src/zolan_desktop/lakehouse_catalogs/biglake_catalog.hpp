// A lakehouse catalog over the BigLake metastore REST API (v1): Iceberg tables are registered by
// their metadata file, Delta and Parquet tables as Hive tables with a storage descriptor. The
// configuration's catalog_id stands in for the table id's catalog part.
#pragma once
#include "lakehouse_catalogs/catalog_rest.hpp"
#include "query_engine/lakehouse/lakehouse_catalog.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace varnoth::lakehouse_catalogs {

struct BigLakeCatalogConfig {
    std::string project_id;
    std::string location;
    std::string catalog_id;
    std::string access_token;
    std::optional<std::string> base_url_override;
    std::optional<std::uint64_t> timeout_seconds;  // 30 when absent

    static BigLakeCatalogConfig from_json_text(std::string_view text);
};

Json biglake_table_body(const lakehouse::LakehouseTableSpec& spec);
lakehouse::LakehouseTableRef biglake_value_to_ref(const lakehouse::LakehouseTableId& id, const Json& value);

class BigLakeLakehouseCatalog final : public lakehouse::LakehouseCatalog {
public:
    // InvalidSpec for the first blank of project_id, location, catalog_id, access_token.
    static std::unique_ptr<BigLakeLakehouseCatalog> from_config(const BigLakeCatalogConfig& config);

    std::string_view kind() const override { return "biglake"; }
    lakehouse::LakehouseTableRef register_table(const lakehouse::LakehouseTableSpec& spec) override;
    lakehouse::LakehouseTableRef get_table(const lakehouse::LakehouseTableId& id) override;
    void delete_table(const lakehouse::LakehouseTableId& id) override;

    std::string database_url(const std::string& database) const;
    std::string table_url(const lakehouse::LakehouseTableId& id) const;

private:
    BigLakeLakehouseCatalog(BigLakeCatalogConfig config, std::string base_url, CatalogRest rest)
        : config_(std::move(config)), base_url_(std::move(base_url)), rest_(std::move(rest)) {}

    BigLakeCatalogConfig config_;
    std::string base_url_;
    CatalogRest rest_;
};

}  // namespace varnoth::lakehouse_catalogs
