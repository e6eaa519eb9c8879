// The dataset catalog's tables: datasets, their published assets and snapshots, the default sink
// profile, zone promotions and ingest registrations. Every statement stands alone on the pool
// unless a function says otherwise.
#pragma once
#include "memory/rows/catalog_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

// ---- Datasets

// Most recently updated first; the limit is clamped to 1..1000. A layer that is not blank after
// trimming filters by equality ignoring ASCII case.
std::vector<CatalogDatasetRow> list_catalog_datasets(const KnowledgeBase& kb, const std::optional<std::string>& layer,
                                                     std::int64_t limit);
std::optional<CatalogDatasetRow> get_catalog_dataset(const KnowledgeBase& kb, const std::string& dataset_id);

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
};

// Inserts or replaces every column but created_at and the engine binding: an absent optional
// value overwrites a stored one with NULL. The stored row.
CatalogDatasetRow upsert_catalog_dataset(const KnowledgeBase& kb, const CatalogDatasetInput& input);
// Whether a row went; its assets, snapshots, promotions, registrations and lineage go with it.
bool delete_catalog_dataset(const KnowledgeBase& kb, const std::string& dataset_id);
// Sets or clears (nullopt) the engine table; fails when the dataset does not exist.
void set_catalog_engine_binding(const KnowledgeBase& kb, const std::string& dataset_id,
                                const std::optional<std::string>& engine_table);

}  // namespace memory
}  // namespace varnoth
