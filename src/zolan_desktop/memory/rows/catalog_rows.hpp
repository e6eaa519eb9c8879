// Records of the medallion catalog tables, and the detail view of one dataset.
#pragma once
#include "common/json.hpp"
#include "zolan_desktop/memory/row_record.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth::memory {

// camelCase keys; also read back from the workspace-sync snapshot.
struct CatalogDatasetRow {
    std::string dataset_id;
    std::string name;
    std::string layer;
    std::string sink_uri;
    std::optional<std::string> schema_hash;
    std::int64_t version = 0;
    std::optional<std::string> owner;
    std::string tags_json;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> catalog_uri;
    std::optional<std::string> warehouse_uri;
    std::optional<std::string> last_snapshot_id;
    std::optional<std::string> open_table_format;
    std::optional<std::string> engine_table_binding;

    static const RecordSchema<CatalogDatasetRow>& schema();
};

// snake_case keys; also read back from the workspace-sync snapshot.
struct PublishedAssetRow {
    std::string asset_id;
    std::string dataset_id;
    std::string name;
    std::string sink_uri;
    std::optional<std::string> schema_hash;
    std::int64_t version = 0;
    std::optional<std::string> table_format;
    std::optional<std::string> metadata_pointer;
    std::optional<std::string> partition_spec_json;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<PublishedAssetRow>& schema();
};

// camelCase keys.
struct CatalogSnapshotRow {
    std::int64_t id = 0;
    std::string asset_id;
    std::string snapshot_id;
    std::optional<std::int64_t> committed_at_ms;
    std::optional<std::string> parent_snapshot_id;
    std::string summary_json;
    std::string created_at;

    static const RecordSchema<CatalogSnapshotRow>& schema();
};

// camelCase keys.
struct CatalogZonePromotionRow {
    std::string promotion_id;
    std::string dataset_id;
    std::string from_zone;
    std::string to_zone;
    std::optional<std::string> from_asset_id;
    std::optional<std::string> to_asset_id;
    std::optional<std::string> note;
    std::string created_at;

    static const RecordSchema<CatalogZonePromotionRow>& schema();
};

// snake_case keys.
struct IngestRegistrationRow {
    std::string registration_id;
    std::string dataset_id;
    std::string source_id;
    std::string ingest_mode;
    std::string storage_class;
    std::string table_format;
    std::string profile_summary_json;
    std::optional<std::string> sample_pointer;
    std::optional<std::string> last_refresh_at;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<IngestRegistrationRow>& schema();
};

// camelCase keys.
struct SinkProfileRow {
    std::string profile_id;
    std::string name;
    std::int64_t is_default = 0;
    std::string landing_prefix;
    std::string curated_prefix;
    std::optional<std::string> credentials_ref;
    std::string options_json;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<SinkProfileRow>& schema();
};

// The detail read of one dataset. Each part keeps its own record's key style, so the object
// mixes camelCase (dataset, promotions, snapshots) and snake_case (assets).
struct CatalogDatasetDetail {
    CatalogDatasetRow dataset;
    std::vector<PublishedAssetRow> assets;
    std::vector<CatalogZonePromotionRow> promotions;
    std::vector<CatalogSnapshotRow> snapshots;
};

void to_json(Json& j, const CatalogDatasetDetail& detail);

}  // namespace varnoth::memory
