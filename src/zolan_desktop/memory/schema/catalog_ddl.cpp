// Statement keys: catalog_datasets, idx_catalog_datasets_layer_name, published_assets,
// idx_published_assets_dataset, catalog_zone_promotions, idx_catalog_zone_promotions_dataset,
// ingest_registrations, idx_ingest_registrations_dataset, sink_profiles, idx_sink_profiles_default,
// catalog_snapshots, idx_catalog_snapshots_asset_committed.
#include "zolan_desktop/memory/schema/ddl.hpp"

namespace varnoth::ddl {

namespace {

// The last five columns came later; older files get them from the opening's tolerant ALTERs.
constexpr Statement kCatalog[] = {
    {"catalog_datasets", R"sql(CREATE TABLE IF NOT EXISTS catalog_datasets (
    dataset_id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    layer TEXT NOT NULL,
    sink_uri TEXT NOT NULL,
    schema_hash TEXT,
    version INTEGER NOT NULL DEFAULT 1,
    owner TEXT,
    tags_json TEXT NOT NULL DEFAULT '[]',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    catalog_uri TEXT,
    warehouse_uri TEXT,
    last_snapshot_id TEXT,
    open_table_format TEXT,
    engine_table_binding TEXT
))sql"},
    {"idx_catalog_datasets_layer_name",
     "CREATE INDEX IF NOT EXISTS idx_catalog_datasets_layer_name ON catalog_datasets(layer, name)"},

    {"published_assets", R"sql(CREATE TABLE IF NOT EXISTS published_assets (
    asset_id TEXT PRIMARY KEY,
    dataset_id TEXT NOT NULL,
    name TEXT NOT NULL,
    sink_uri TEXT NOT NULL,
    schema_hash TEXT,
    version INTEGER NOT NULL DEFAULT 1,
    table_format TEXT,
    metadata_pointer TEXT,
    partition_spec_json TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY(dataset_id) REFERENCES catalog_datasets(dataset_id) ON DELETE CASCADE
))sql"},
    {"idx_published_assets_dataset",
     "CREATE INDEX IF NOT EXISTS idx_published_assets_dataset ON published_assets(dataset_id, updated_at DESC)"},

    {"catalog_zone_promotions", R"sql(CREATE TABLE IF NOT EXISTS catalog_zone_promotions (
    promotion_id TEXT PRIMARY KEY,
    dataset_id TEXT NOT NULL,
    from_zone TEXT NOT NULL,
    to_zone TEXT NOT NULL,
    from_asset_id TEXT,
    to_asset_id TEXT,
    note TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY(dataset_id) REFERENCES catalog_datasets(dataset_id) ON DELETE CASCADE
))sql"},
    {"idx_catalog_zone_promotions_dataset",
     "CREATE INDEX IF NOT EXISTS idx_catalog_zone_promotions_dataset ON catalog_zone_promotions(dataset_id, created_at DESC)"},

    {"ingest_registrations", R"sql(CREATE TABLE IF NOT EXISTS ingest_registrations (
    registration_id TEXT PRIMARY KEY,
    dataset_id TEXT NOT NULL,
    source_id TEXT NOT NULL,
    ingest_mode TEXT NOT NULL,
    storage_class TEXT NOT NULL,
    table_format TEXT NOT NULL,
    profile_summary_json TEXT NOT NULL DEFAULT '{}',
    sample_pointer TEXT,
    last_refresh_at TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY(dataset_id) REFERENCES catalog_datasets(dataset_id) ON DELETE CASCADE
))sql"},
    {"idx_ingest_registrations_dataset",
     "CREATE INDEX IF NOT EXISTS idx_ingest_registrations_dataset ON ingest_registrations(dataset_id, updated_at DESC)"},

    {"sink_profiles", R"sql(CREATE TABLE IF NOT EXISTS sink_profiles (
    profile_id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    is_default INTEGER NOT NULL DEFAULT 0,
    landing_prefix TEXT NOT NULL,
    curated_prefix TEXT NOT NULL,
    credentials_ref TEXT,
    options_json TEXT NOT NULL DEFAULT '{}',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},
    {"idx_sink_profiles_default",
     "CREATE INDEX IF NOT EXISTS idx_sink_profiles_default ON sink_profiles(is_default, updated_at DESC)"},

    {"catalog_snapshots", R"sql(CREATE TABLE IF NOT EXISTS catalog_snapshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    asset_id TEXT NOT NULL,
    snapshot_id TEXT NOT NULL,
    committed_at_ms INTEGER,
    parent_snapshot_id TEXT,
    summary_json TEXT NOT NULL DEFAULT '{}',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    UNIQUE(asset_id, snapshot_id),
    FOREIGN KEY(asset_id) REFERENCES published_assets(asset_id) ON DELETE CASCADE
))sql"},
    {"idx_catalog_snapshots_asset_committed",
     "CREATE INDEX IF NOT EXISTS idx_catalog_snapshots_asset_committed ON catalog_snapshots(asset_id, committed_at_ms DESC)"},
};

}  // namespace

// Deletes run down this family in two stages: removing a dataset removes its assets, promotions
// and registrations, and each removed asset takes its catalog_snapshots rows with it. SQLite does
// this only on a connection where foreign_keys is on. from_asset_id and to_asset_id carry no
// reference, so a promotion can outlive the assets it names for as long as its dataset exists.
// UNIQUE(asset_id, snapshot_id) refuses the same snapshot twice for one asset but lets two assets
// share a snapshot id. The updated_at defaults apply on insert only, so an UPDATE has to set the
// column itself for the updated_at DESC indexes to reflect it.
std::span<const Statement> catalog() { return kCatalog; }

}  // namespace varnoth::ddl
