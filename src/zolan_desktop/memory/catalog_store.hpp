// The dataset catalog's tables: datasets, their published assets and snapshots, the default sink
// profile, zone promotions and ingest registrations. Every statement stands alone on the pool
// unless a function says otherwise.
#pragma once
#include "memory/rows/catalog_rows.hpp"
#include "memory/sync_stamps.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

class Connection;

// ---- Datasets

// Most recently updated first; the limit is clamped to 1..1000. A layer that is not blank after
// trimming filters by equality ignoring ASCII case.
std::vector<CatalogDatasetRow> list_catalog_datasets(const KnowledgeBase& kb, const std::optional<std::string>& layer,
                                                     std::int64_t limit);
std::vector<CatalogDatasetRow> list_catalog_datasets(Connection& conn, const std::optional<std::string>& layer,
                                                     std::int64_t limit);
// Every dataset, newest created first (the governance export).
std::vector<CatalogDatasetRow> list_all_catalog_datasets_by_creation(const KnowledgeBase& kb);
std::optional<CatalogDatasetRow> get_catalog_dataset(const KnowledgeBase& kb, const std::string& dataset_id);
std::optional<CatalogDatasetRow> get_catalog_dataset(Connection& conn, const std::string& dataset_id);

struct CatalogDatasetInput {
    std::string dataset_id;
    std::string name;
    std::string layer;
    std::string sink_uri;
    std::optional<std::string> schema_hash;
    std::int64_t version = 1;
    std::optional<std::string> owner;
    std::string tags_json = "[]";
    std::optional<std::string> catalog_uri;
    std::optional<std::string> warehouse_uri;
    std::optional<std::string> last_snapshot_id;
    std::optional<std::string> open_table_format;

    bool operator==(const CatalogDatasetInput&) const = default;
};

// What a row holds that an upsert writes: every column but the times and the engine binding.
CatalogDatasetInput dataset_input(const CatalogDatasetRow& row);

// An edit, whatever road it comes by: `input.version` is the version the row was read at. A new
// row is stored at that version; an existing one the edit changes is stored one past it
// (edited_version.hpp), and one changed since it was read is refused. Every column but
// created_at and the engine binding is replaced: an absent optional value overwrites a stored one
// with NULL. The stored row.
CatalogDatasetRow upsert_catalog_dataset(const KnowledgeBase& kb, const CatalogDatasetInput& input);
// The same on a connection, inside the caller's transaction.
CatalogDatasetRow upsert_catalog_dataset(Connection& conn, const CatalogDatasetInput& input);
// The row as given, its version included, its update time stamped as `stamp` says: what a sync
// pull or a conflict resolution stores, and an edit once versioned.
CatalogDatasetRow store_catalog_dataset_version(Connection& conn, const CatalogDatasetInput& input, SyncStamp stamp);
// Whether a row went; its assets, snapshots, promotions, registrations and lineage go with it.
bool delete_catalog_dataset(const KnowledgeBase& kb, const std::string& dataset_id);
// Sets or clears (nullopt) the engine table; fails when the dataset does not exist.
void set_catalog_engine_binding(const KnowledgeBase& kb, const std::string& dataset_id,
                                const std::optional<std::string>& engine_table);

// The dataset with its newest 500 assets, 500 promotions and 500 snapshots; nullopt when the
// dataset does not exist.
std::optional<CatalogDatasetDetail> get_catalog_dataset_detail(const KnowledgeBase& kb, const std::string& dataset_id);

// ---- Published assets, snapshots, default sink

std::optional<PublishedAssetRow> get_published_asset(const KnowledgeBase& kb, const std::string& asset_id);
std::optional<PublishedAssetRow> get_published_asset(Connection& conn, const std::string& asset_id);
// Most recently updated first; the limit is clamped to 1..1000. A dataset id (the empty one
// included) filters by equality.
std::vector<PublishedAssetRow> list_published_assets(const KnowledgeBase& kb, const std::optional<std::string>& dataset_id,
                                                     std::int64_t limit);

struct PublishedAssetInput {
    std::string asset_id;
    std::string dataset_id;
    std::string name;
    std::string sink_uri;
    std::optional<std::string> schema_hash;
    std::int64_t version = 1;
    std::optional<std::string> table_format;
    std::optional<std::string> metadata_pointer;
    std::optional<std::string> partition_spec_json;

    bool operator==(const PublishedAssetInput&) const = default;
};

// What a row holds that an upsert writes: every column but the times.
PublishedAssetInput asset_input(const PublishedAssetRow& row);

// An edit, versioned as a dataset's is (upsert_catalog_dataset). Every column but created_at is
// replaced (absent optional values become NULL); the stored row. `conn` runs it inside a
// caller's transaction.
PublishedAssetRow upsert_published_asset(const KnowledgeBase& kb, const PublishedAssetInput& input);
PublishedAssetRow upsert_published_asset(Connection& conn, const PublishedAssetInput& input);
// The row as given, its version included, its update time stamped as store_catalog_dataset_version's.
PublishedAssetRow store_published_asset_version(Connection& conn, const PublishedAssetInput& input, SyncStamp stamp);

// Snapshots with a commit time first (newest first), then those without; ties by id, highest
// first. The limit is clamped to 1..1000.
std::vector<CatalogSnapshotRow> list_catalog_snapshots_for_asset(const KnowledgeBase& kb, const std::string& asset_id,
                                                                 std::int64_t limit);
// ---- Sink profiles (sink_profile_store.cpp)

struct SinkProfileInput {
    std::string profile_id;
    std::string name;
    // Absent keeps a stored profile's flag (a new profile is no default).
    std::optional<bool> is_default;
    std::string landing_prefix;
    std::string curated_prefix;
    std::optional<std::string> credentials_ref;
    std::string options_json = "{}";
};

// Saving a default clears every other default in the same transaction. Blank prefixes and options
// over the payload limit are refused before anything is written; a taken name rolls back.
SinkProfileRow upsert_sink_profile(const KnowledgeBase& kb, const SinkProfileInput& input);
// The default first, then the most recently updated; the limit is clamped to 1..1000.
std::vector<SinkProfileRow> list_sink_profiles(const KnowledgeBase& kb, std::int64_t limit);
std::optional<SinkProfileRow> get_sink_profile(const KnowledgeBase& kb, const std::string& profile_id);
// The most recently updated profile marked default.
std::optional<SinkProfileRow> get_default_sink_profile(const KnowledgeBase& kb);

struct LineageCoverageEntry {
    std::string asset_id;
    std::string dataset_id;
    bool has_publish_lineage = false;
};
// Json with snake_case keys.
void to_json(Json& j, const LineageCoverageEntry& entry);

// For every published asset, newest created first: whether a "publish" lineage event names it.
// A database error in any count fails the call.
std::vector<LineageCoverageEntry> check_lineage_coverage(const KnowledgeBase& kb);

// ---- Zone promotions

struct ZonePromotionInput {
    std::string promotion_id;
    std::string dataset_id;
    std::string from_zone;
    std::string to_zone;
    std::optional<std::string> from_asset_id;
    std::optional<std::string> to_asset_id;
    std::optional<std::string> note;

    // Read from the page's camelCase object.
    static const RecordSchema<ZonePromotionInput>& schema();
    static ZonePromotionInput from_json(const Json& value) { return record_from_json<ZonePromotionInput>(value); }
};

// Newest created first; the limit is clamped to 1..500.
std::vector<CatalogZonePromotionRow> list_catalog_zone_promotions(const KnowledgeBase& kb,
                                                                  const std::optional<std::string>& dataset_id,
                                                                  std::int64_t limit);
std::vector<CatalogZonePromotionRow> list_catalog_zone_promotions(Connection& conn,
                                                                  const std::optional<std::string>& dataset_id,
                                                                  std::int64_t limit);
std::optional<CatalogZonePromotionRow> get_catalog_zone_promotion(const KnowledgeBase& kb,
                                                                  const std::string& promotion_id);
std::optional<CatalogZonePromotionRow> get_catalog_zone_promotion(Connection& conn, const std::string& promotion_id);
// Inserts or replaces every column but created_at; the stored row.
CatalogZonePromotionRow upsert_catalog_zone_promotion(const KnowledgeBase& kb, const ZonePromotionInput& input);
// Inserts a new promotion; an id another promotion holds is refused ("{id} is already used by the
// promotion of {dataset} from {zone} to {zone}.") and nothing is written. The stored row.
CatalogZonePromotionRow insert_catalog_zone_promotion(const KnowledgeBase& kb, const ZonePromotionInput& input);
bool delete_catalog_zone_promotion(const KnowledgeBase& kb, const std::string& promotion_id);
// Records the asset a finalization produced, on a connection whose transaction the caller holds.
void set_zone_promotion_target(Connection& conn, const std::string& promotion_id, const std::string& to_asset_id);

// ---- Ingest registrations

struct IngestRegistrationInput {
    std::string registration_id;
    std::string dataset_id;
    std::string source_id;
    std::string ingest_mode;    // already normalized
    std::string storage_class;  // already normalized
    std::string table_format;   // already normalized
    std::string profile_summary_json = "{}";
    std::optional<std::string> sample_pointer;
    std::optional<std::string> last_refresh_at;  // now when absent
};

IngestRegistrationRow upsert_ingest_registration(const KnowledgeBase& kb, const IngestRegistrationInput& input);
// Most recently updated first, of one dataset (exact id) or of all; the limit is clamped to 1..1000.
std::vector<IngestRegistrationRow> list_ingest_registrations(const KnowledgeBase& kb,
                                                             const std::optional<std::string>& dataset_id,
                                                             std::int64_t limit);

}  // namespace memory
}  // namespace varnoth
