/*
 * Reads and writes the rows of catalog_datasets, with every select sharing one column list.
 * Overloads taking a Connection hold the SQL, while their KnowledgeBase twins acquire a connection
 * and delegate. An edit goes through upsert_catalog_dataset, which compares it with the stored
 * row, then through store_catalog_dataset_version, which checks, writes and reads back. The engine
 * binding stays outside that path and has its own setter. The detail read combines a dataset with
 * its assets, promotions and snapshots.
 */
#include "memory/catalog_store.hpp"

#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "memory/connection.hpp"
#include "memory/edited_version.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"
#include "memory/workspace_docs_store.hpp"

#include <algorithm>

namespace varnoth::memory {

namespace {

// A macro, so that the compiler joins it to the literal that follows; the trailing space keeps
// FROM's table name apart from the next WHERE or ORDER.
#define SELECT_DATASET \
    "SELECT dataset_id, name, layer, sink_uri, schema_hash, version, owner, tags_json, created_at, updated_at, " \
    "catalog_uri, warehouse_uri, last_snapshot_id, open_table_format, engine_table_binding FROM catalog_datasets "

}  // namespace

// Reads the whole table with no limit, unlike list_catalog_datasets.
std::vector<CatalogDatasetRow> list_all_catalog_datasets_by_creation(const KnowledgeBase& kb) {
    auto conn = kb.acquire();
    auto rows = conn->query(SELECT_DATASET "ORDER BY created_at DESC");
    return read_records<CatalogDatasetRow>(rows);
}

std::vector<CatalogDatasetRow> list_catalog_datasets(Connection& conn, const std::optional<std::string>& layer,
                                                     std::int64_t limit) {
    // A limit of 0 or -5 reads one row, and 5000 reads 1000.
    const long long clamped = std::clamp<std::int64_t>(limit, 1, 1000);
    // An absent layer and a blank one both end up empty and mean no filter. Only the argument is
    // trimmed, so " Gold " finds a stored "gold" but not a stored "gold ".
    const std::string wanted = layer ? std::string(text::trim(*layer)) : std::string();
    if (wanted.empty()) {
        auto rows = conn.query(SELECT_DATASET "ORDER BY updated_at DESC LIMIT ?1", {clamped});
        return read_records<CatalogDatasetRow>(rows);
    }
    auto rows = conn.query(
        SELECT_DATASET "WHERE lower(layer) = lower(?1) ORDER BY updated_at DESC LIMIT ?2",
        {wanted, clamped});
    return read_records<CatalogDatasetRow>(rows);
}

std::vector<CatalogDatasetRow> list_catalog_datasets(const KnowledgeBase& kb, const std::optional<std::string>& layer,
                                                     std::int64_t limit) {
    // The acquired handle is a temporary that lives to the end of the full expression, so the
    // connection stays held until the rows have been copied into the vector.
    return list_catalog_datasets(*kb.acquire(), layer, limit);
}

std::optional<CatalogDatasetRow> get_catalog_dataset(Connection& conn, const std::string& dataset_id) {
    auto rows = conn.query(SELECT_DATASET "WHERE dataset_id = ?1", {dataset_id});
    return read_first_record<CatalogDatasetRow>(rows);
}

std::optional<CatalogDatasetRow> get_catalog_dataset(const KnowledgeBase& kb, const std::string& dataset_id) {
    return get_catalog_dataset(*kb.acquire(), dataset_id);
}

// The values are matched to the members of CatalogDatasetInput by position. Most are strings, so
// two swapped entries would still compile; a new member needs its place here too.
CatalogDatasetInput dataset_input(const CatalogDatasetRow& d) {
    return {d.dataset_id, d.name,      d.layer,         d.sink_uri,         d.schema_hash,      d.version,
            d.owner,      d.tags_json, d.catalog_uri,   d.warehouse_uri,    d.last_snapshot_id, d.open_table_format};
}

// Does not compare the version with the stored one: whatever the caller passes replaces it, even a
// lower number. Edits must therefore come through upsert_catalog_dataset. All checks run before
// the write, so refused input changes nothing.
CatalogDatasetRow store_catalog_dataset_version(Connection& conn, const CatalogDatasetInput& in, SyncStamp stamp) {
    if (in.version < 1) throw InvalidInput("catalog dataset version must be >= 1");
    enforce_metadata_payload_size("catalog_datasets.tags_json", in.tags_json);
    if (in.catalog_uri) enforce_metadata_payload_size("catalog_datasets.catalog_uri", *in.catalog_uri);
    if (in.warehouse_uri) enforce_metadata_payload_size("catalog_datasets.warehouse_uri", *in.warehouse_uri);
    if (in.last_snapshot_id) enforce_metadata_payload_size("catalog_datasets.last_snapshot_id", *in.last_snapshot_id);
    if (in.open_table_format)
        enforce_metadata_payload_size("catalog_datasets.open_table_format", *in.open_table_format);
    // Spliced into the statement as SQL text, because a bound parameter would be stored as a plain
    // value instead of being evaluated. It derives from the stamp alone, never from the input's
    // fields.
    const std::string at = sync_stamp_sql(stamp);
    // The update branch leaves out created_at and engine_table_binding, so both survive an edit;
    // replacing the whole row would lose them. A new row gets them from the table's defaults.
    conn.execute(
        "INSERT INTO catalog_datasets (dataset_id, name, layer, sink_uri, schema_hash, version, owner, tags_json, "
        "catalog_uri, warehouse_uri, last_snapshot_id, open_table_format, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, " + at + ") "
        "ON CONFLICT(dataset_id) DO UPDATE SET name = excluded.name, layer = excluded.layer, "
        "sink_uri = excluded.sink_uri, schema_hash = excluded.schema_hash, version = excluded.version, "
        "owner = excluded.owner, tags_json = excluded.tags_json, catalog_uri = excluded.catalog_uri, "
        "warehouse_uri = excluded.warehouse_uri, last_snapshot_id = excluded.last_snapshot_id, "
        "open_table_format = excluded.open_table_format, updated_at = excluded.updated_at",
        {in.dataset_id, in.name, in.layer, in.sink_uri, in.schema_hash, static_cast<long long>(in.version),
         in.owner, in.tags_json, in.catalog_uri, in.warehouse_uri, in.last_snapshot_id, in.open_table_format});
    // Read back because the caller gets columns the input does not carry, such as the times and
    // the engine binding.
    auto row = get_catalog_dataset(conn, in.dataset_id);
    if (!row) throw Error(kNoRowsMessage);
    return *row;
}

// The read and the write are separate statements, so the caller's transaction has to span both for
// the version comparison to hold.
CatalogDatasetRow upsert_catalog_dataset(Connection& conn, const CatalogDatasetInput& in) {
    const auto stored = get_catalog_dataset(conn, in.dataset_id);
    // A new row is stored as read; a version below 1 is refused by the store before anything else.
    // Stamped as an edit, so that a pull of a newer document meets it as a change made here.
    if (!stored || in.version < 1) return store_catalog_dataset_version(conn, in, SyncStamp::edited);
    // The stored row is reduced to the input type so that like is compared with like. An edit read
    // at version 4 that changes a row still at 4 is stored as 5.
    return store_catalog_dataset_version(conn, as_edit_of(in, dataset_input(*stored), "Dataset " + in.dataset_id),
                                         SyncStamp::edited);
}

CatalogDatasetRow upsert_catalog_dataset(const KnowledgeBase& kb, const CatalogDatasetInput& in) {
    auto conn = kb.acquire();
    // Declared after the connection, so it is destroyed first, while the connection is still held.
    // A refused edit throws past the commit.
    Transaction tx(*conn);
    auto row = upsert_catalog_dataset(*conn, in);
    tx.commit();
    return row;
}

// An unknown id gives false, not an error. The statement names only catalog_datasets, so the
// removal of dependent rows rests on the database schema.
bool delete_catalog_dataset(const KnowledgeBase& kb, const std::string& dataset_id) {
    auto conn = kb.acquire();
    return conn->execute("DELETE FROM catalog_datasets WHERE dataset_id = ?1", {dataset_id}) > 0;
}

// Moves updated_at but leaves the version alone, so an edit read before the binding changed still
// matches the stored version.
void set_catalog_engine_binding(const KnowledgeBase& kb, const std::string& dataset_id,
                                const std::optional<std::string>& engine_table) {
    if (engine_table) enforce_metadata_payload_size("catalog_datasets.engine_table_binding", *engine_table);
    auto conn = kb.acquire();
    // An absent engine table is bound as NULL, which clears the column. The count covers matched
    // rows, even when the value is unchanged, so zero means that the id does not exist.
    const auto changed = conn->execute(
        "UPDATE catalog_datasets SET engine_table_binding = ?2, updated_at = CURRENT_TIMESTAMP WHERE dataset_id = ?1",
        {dataset_id, engine_table});
    if (changed == 0) throw InvalidInput("no catalog_datasets row with dataset_id = " + dataset_id);
}

}  // namespace varnoth::memory

namespace varnoth::memory {

std::optional<CatalogDatasetDetail> get_catalog_dataset_detail(const KnowledgeBase& kb, const std::string& dataset_id) {
    auto dataset = get_catalog_dataset(kb, dataset_id);
    if (!dataset) return std::nullopt;
    CatalogDatasetDetail detail;
    detail.dataset = std::move(*dataset);
    detail.assets = list_published_assets(kb, dataset_id, 500);
    detail.promotions = list_catalog_zone_promotions(kb, dataset_id, 500);
    // Acquired only after the two list calls, which take the knowledge base themselves, so this
    // function holds no connection of its own while they run.
    auto conn = kb.acquire();
    // Snapshots know only their asset, so the join finds the dataset. IS NULL sorts as 0 or 1:
    // commit times 200, none and 300 come out as 300, 200, none. The limit covers all the
    // dataset's assets together, not each one.
    auto rows = conn->query(
        "SELECT cs.id, cs.asset_id, cs.snapshot_id, cs.committed_at_ms, cs.parent_snapshot_id, cs.summary_json, "
        "cs.created_at FROM catalog_snapshots cs INNER JOIN published_assets pa ON pa.asset_id = cs.asset_id "
        "WHERE pa.dataset_id = ?1 ORDER BY cs.committed_at_ms IS NULL, cs.committed_at_ms DESC, cs.id DESC LIMIT 500",
        {dataset_id});
    detail.snapshots = read_records<CatalogSnapshotRow>(rows);
    return detail;
}

}  // namespace varnoth::memory
