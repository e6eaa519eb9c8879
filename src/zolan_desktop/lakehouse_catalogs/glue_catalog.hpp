// A lakehouse catalog on the AWS Glue Data Catalog: registers a Delta, Iceberg or Parquet table as
// an external Glue table (created when Glue does not know it, replaced otherwise), reads it back
// and deletes it. Glue error answers are sorted by exception name into the catalog's error kinds.
#pragma once
#include "lakehouse_catalogs/glue_client.hpp"
#include "query_engine/lakehouse/lakehouse_catalog.hpp"

#include <memory>

namespace varnoth::lakehouse_catalogs {

// The TableInput of a spec: the spec's parameters with the format's own entries over them, and a
// storage descriptor with the format's input, output and serde classes. Nullability is not sent.
Json glue_table_input(const lakehouse::LakehouseTableSpec& spec);
// A Glue Table as a reference for `id` (the id is the one asked for, not Glue's).
lakehouse::LakehouseTableRef glue_table_to_ref(const lakehouse::LakehouseTableId& id, const Json& table);

class GlueLakehouseCatalog final : public lakehouse::LakehouseCatalog {
public:
    // InvalidSpec "invalid AWS region: {region}" without an endpoint and with an unknown region.
    static std::unique_ptr<GlueLakehouseCatalog> from_config(const GlueCatalogConfig& config);

    std::string_view kind() const override { return "glue"; }
    lakehouse::LakehouseTableRef register_table(const lakehouse::LakehouseTableSpec& spec) override;
    lakehouse::LakehouseTableRef get_table(const lakehouse::LakehouseTableId& id) override;
    void delete_table(const lakehouse::LakehouseTableId& id) override;

private:
    explicit GlueLakehouseCatalog(GlueClient client) : client_(std::move(client)) {}

    GlueClient client_;
};

}  // namespace varnoth::lakehouse_catalogs
