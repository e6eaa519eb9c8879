// The argument records of the catalog commands, read from the page's camelCase JSON objects
// (unknown keys ignored, "missing field `{}`" and "duplicate field `{}`" for the declared ones),
// and their conversion to the store's inputs with the defaults applied.
#pragma once
#include "common/json.hpp"
#include "memory/catalog_store.hpp"
#include "memory/row_record.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth::catalog {

// Only id, name, layer and sink URI must be sent. The layer is kept as free text here and is not
// checked against the five lake layers.
struct DatasetArgs {
    std::string dataset_id;
    std::string name;
    std::string layer;
    std::string sink_uri;
    std::optional<std::string> schema_hash;
    std::optional<std::int64_t> version;  // 1 when absent
    std::optional<std::string> owner;
    std::optional<std::string> tags_json;  // "[]" when absent
    std::optional<std::string> catalog_uri;
    std::optional<std::string> warehouse_uri;
    std::optional<std::string> last_snapshot_id;
    std::optional<std::string> open_table_format;

    static const memory::RecordSchema<DatasetArgs>& schema();
    static DatasetArgs from_json(const Json& value);
    memory::CatalogDatasetInput to_store() const;
};

// Names both the asset and the dataset it belongs to; neither id is checked for blanks at this
// stage.
struct PublishedAssetArgs {
    std::string asset_id;
    std::string dataset_id;
    std::string name;
    std::string sink_uri;
    std::optional<std::string> schema_hash;
    std::optional<std::int64_t> version;  // 1 when absent
    std::optional<std::string> table_format;
    std::optional<std::string> metadata_pointer;
    std::optional<std::string> partition_spec_json;

    static const memory::RecordSchema<PublishedAssetArgs>& schema();
    static PublishedAssetArgs from_json(const Json& value);
    memory::PublishedAssetInput to_store() const;
};

// Has no to_store: there are no defaults to apply, and an absent target asset stays
// distinguishable from an empty one.
struct FinalizeZonePromotionInput {
    std::string request_id;
    std::string promotion_id;
    std::optional<std::string> to_asset_id;

    static const memory::RecordSchema<FinalizeZonePromotionInput>& schema();
    static FinalizeZonePromotionInput from_json(const Json& value);
};

// Holds the values as the page sent them. register_ingest normalizes and checks them before
// anything reaches the store.
struct IngestRegistrationArgs {
    std::string registration_id;
    std::string dataset_id;
    std::string source_id;
    std::string ingest_mode;
    std::string storage_class;
    // What is accepted depends on storage_class: iceberg, delta or raw for object_store, and
    // native for warehouse.
    std::string table_format;
    // Stored as "{}" when absent.
    std::optional<std::string> profile_summary_json;
    std::optional<std::string> sample_pointer;
    std::optional<std::string> last_refresh_at;

    static const memory::RecordSchema<IngestRegistrationArgs>& schema();
    static IngestRegistrationArgs from_json(const Json& value);
};

// Has no schema of its own, because zones is a list and is read separately from the texts.
struct LakeProvisionInput {
    std::string request_id;
    // Stored unchanged as the warehouse URI; trailing slashes are dropped only when a zone is
    // joined to it.
    std::string base_uri;
    std::string dataset_prefix;
    std::vector<std::string> zones;  // empty when absent

    static LakeProvisionInput from_json(const Json& value);
};

}  // namespace varnoth::catalog
