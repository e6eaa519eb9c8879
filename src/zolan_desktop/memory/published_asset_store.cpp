// Published assets, their snapshots, the default sink profile and the lineage coverage of assets.
#include "memory/catalog_store.hpp"

#include "common/error.hpp"
#include "memory/connection.hpp"
#include "memory/edited_version.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"
#include "memory/workspace_docs_store.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace varnoth::memory {

namespace {

// A macro rather than a constant, so the compiler can join it to the literal that follows it. The
// trailing space keeps the table name apart from the next keyword.
#define SELECT_ASSET \
    "SELECT asset_id, dataset_id, name, sink_uri, schema_hash, version, table_format, metadata_pointer, " \
    "partition_spec_json, created_at, updated_at FROM published_assets "

}  // namespace

// Runs on the caller's connection, so inside a transaction it also sees the rows that transaction
// has written. asset_id is the conflict key of the upsert, hence at most one row.
std::optional<PublishedAssetRow> get_published_asset(Connection& conn, const std::string& asset_id) {
    auto rows = conn.query(SELECT_ASSET "WHERE asset_id = ?1", {asset_id});
    if (!rows.next()) return std::nullopt;
    return read_record<PublishedAssetRow>(rows);
}

std::optional<PublishedAssetRow> get_published_asset(const KnowledgeBase& kb, const std::string& asset_id) {
    auto conn = kb.acquire();
    return get_published_asset(*conn, asset_id);
}

std::vector<PublishedAssetRow> list_published_assets(const KnowledgeBase& kb, const std::optional<std::string>& dataset_id,
                                                     std::int64_t limit) {
    // 0 becomes 1 and 5000 becomes 1000. SQLite reads a negative LIMIT as no limit, so the lower
    // bound matters as much as the upper one.
    const long long clamped = std::clamp<std::int64_t>(limit, 1, 1000);
    auto conn = kb.acquire();
    if (!dataset_id) {
        auto rows = conn->query(SELECT_ASSET "ORDER BY updated_at DESC LIMIT ?1", {clamped});
        return read_records<PublishedAssetRow>(rows);
    }
    auto rows = conn->query(SELECT_ASSET "WHERE dataset_id = ?1 ORDER BY updated_at DESC LIMIT ?2",
                            {*dataset_id, clamped});
    return read_records<PublishedAssetRow>(rows);
}

// Turns a stored row back into input form so that it can be compared with an edit. The values are
// matched by position, so their order must follow the fields of PublishedAssetInput; the two
// timestamps are left out.
PublishedAssetInput asset_input(const PublishedAssetRow& a) {
    return {a.asset_id, a.dataset_id,   a.name,             a.sink_uri,           a.schema_hash,
            a.version,  a.table_format, a.metadata_pointer, a.partition_spec_json};
}

// Writes the version exactly as given and does not compare it with the stored one; that step
// belongs to upsert_published_asset.
PublishedAssetRow store_published_asset_version(Connection& conn, const PublishedAssetInput& in, SyncStamp stamp) {
    if (in.version < 1) throw InvalidInput("published asset version must be >= 1");
    if (in.partition_spec_json)
        enforce_metadata_payload_size("published_assets.partition_spec_json", *in.partition_spec_json);
    // This is spliced into the statement as SQL text, not bound as a value, so it must come from
    // sync_stamp_sql and never from input.
    const std::string at = sync_stamp_sql(stamp);
    conn.execute(
        "INSERT INTO published_assets (asset_id, dataset_id, name, sink_uri, schema_hash, version, table_format, "
        "metadata_pointer, partition_spec_json, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, " + at + ") "
        "ON CONFLICT(asset_id) DO UPDATE SET dataset_id = excluded.dataset_id, name = excluded.name, "
        "sink_uri = excluded.sink_uri, schema_hash = excluded.schema_hash, version = excluded.version, "
        "table_format = excluded.table_format, metadata_pointer = excluded.metadata_pointer, "
        "partition_spec_json = excluded.partition_spec_json, updated_at = excluded.updated_at",
        {in.asset_id, in.dataset_id, in.name, in.sink_uri, in.schema_hash, static_cast<long long>(in.version),
         in.table_format, in.metadata_pointer, in.partition_spec_json});
    // Read back so that the caller also gets created_at, which the input does not carry and the
    // update branch leaves alone.
    auto row = get_published_asset(conn, in.asset_id);
    if (!row) throw Error(kNoRowsMessage);
    return *row;
}

// Reads the stored row and then writes, so a caller using this overload should hold a transaction
// around it.
PublishedAssetRow upsert_published_asset(Connection& conn, const PublishedAssetInput& in) {
    const auto stored = get_published_asset(conn, in.asset_id);
    // A new row is stored as read; a version below 1 is refused by the store before anything else.
    if (!stored || in.version < 1) return store_published_asset_version(conn, in, SyncStamp::edited);
    return store_published_asset_version(conn, as_edit_of(in, asset_input(*stored), "Published asset " + in.asset_id),
                                         SyncStamp::edited);
}

PublishedAssetRow upsert_published_asset(const KnowledgeBase& kb, const PublishedAssetInput& input) {
    auto conn = kb.acquire();
    // One transaction spans the read and the write, so the row the edit was based on is the row it
    // replaces.
    Transaction tx(*conn);
    auto row = upsert_published_asset(*conn, input);
    tx.commit();
    return row;
}

std::vector<CatalogSnapshotRow> list_catalog_snapshots_for_asset(const KnowledgeBase& kb, const std::string& asset_id,
                                                                 std::int64_t limit) {
    auto conn = kb.acquire();
    // The IS NULL term is 0 for dated snapshots and 1 for undated ones, which puts the undated
    // last: times 200, null, 300 come out as 300, 200, null. Equal times fall back to the higher
    // id.
    auto rows = conn->query(
        "SELECT id, asset_id, snapshot_id, committed_at_ms, parent_snapshot_id, summary_json, created_at "
        "FROM catalog_snapshots WHERE asset_id = ?1 "
        "ORDER BY committed_at_ms IS NULL, committed_at_ms DESC, id DESC LIMIT ?2",
        {asset_id, static_cast<long long>(std::clamp<std::int64_t>(limit, 1, 1000))});
    return read_records<CatalogSnapshotRow>(rows);
}

// nlohmann/json finds this function by argument type when an entry is converted. Assigning a fresh
// object first discards whatever j held.
void to_json(Json& j, const LineageCoverageEntry& entry) {
    j = Json::object();
    j["asset_id"] = entry.asset_id;
    j["dataset_id"] = entry.dataset_id;
    j["has_publish_lineage"] = entry.has_publish_lineage;
}

std::vector<LineageCoverageEntry> check_lineage_coverage(const KnowledgeBase& kb) {
    std::vector<LineageCoverageEntry> out;
    {
        // The inner scope gives this connection back before the next one is borrowed; holding both
        // would occupy two at once, and with none left the call would wait on itself.
        auto conn = kb.acquire();
        auto rows = conn->query("SELECT asset_id, dataset_id FROM published_assets ORDER BY created_at DESC");
        while (rows.next()) out.push_back({rows.text("asset_id"), rows.text("dataset_id"), false});
    }
    // A failing count fails the whole report: read as "no lineage" it would send the user off to
    // re-run pipelines for what is a database fault.
    auto conn = kb.acquire();
    // One count for each asset, and only events of stage 'publish' matter: 3 such events give
    // true, while an asset with events of other stages alone stays false.
    for (LineageCoverageEntry& entry : out)
        entry.has_publish_lineage =
            conn->query_int("SELECT COUNT(*) FROM lineage_events WHERE artifact_id = ?1 AND stage = 'publish'",
                            {entry.asset_id})
                .value_or(0) > 0;
    return out;
}

}  // namespace varnoth::memory
