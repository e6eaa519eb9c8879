// Workspace sync rows: the one origin (which keeps the pushed snapshot itself), the conflicts
// pulls find and the append-only audit log; plus the whole-table reads a push needs. Functions
// taking a Connection run inside the caller's transaction.
#pragma once
#include "memory/rows/sync_rows.hpp"
#include "memory/sync_stamps.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

class Connection;

std::optional<SyncRemoteOriginRow> get_sync_remote_origin(Connection& conn);
// Row 1 with the four descriptive texts; versions, times and the snapshot stay.
void upsert_sync_remote_origin(Connection& conn, const std::string& origin_kind, const std::string& remote_url,
                               const std::string& branch, const std::string& strategy);
// Stores the document as remote `version` (the caller raises it, in the same transaction) and
// marks that version applied. The push time covers the rows it captured (sync_stamps.hpp).
void record_sync_push(Connection& conn, const std::string& snapshot_json, std::int64_t version);
// Records a pull's time and, when it applied all of the stored version, marks that version applied.
void record_sync_pull(Connection& conn, bool applied_all);

// The last document pushed or applied here (the base a pull compares both sides with), nothing
// before the first push or pull that keeps one.
std::optional<std::string> get_sync_base_document(Connection& conn);
void put_sync_base_document(Connection& conn, const std::string& snapshot_json, std::int64_t version);
// The next pull then goes by the version rule alone, as before the first push or pull.
void delete_sync_base_document(Connection& conn);

// Deletes one row sync carries ("dataset", "asset", "pipeline_spec" or "dq_rule"), with what
// hangs on it here, as when it is deleted here: a dataset's assets (and their catalog snapshots),
// zone promotions, ingest registrations and column lineage; an asset's catalog snapshots.
void delete_synced_row(Connection& conn, std::string_view entity_type, const std::string& id);
// Whether deleting the dataset (the asset) would take rows here with it, as listed above. A
// document carries none of them but the assets, so a deletion from the other side must not.
bool dataset_holds_rows(Connection& conn, const std::string& dataset_id);
bool asset_holds_rows(Connection& conn, const std::string& asset_id);

void write_sync_audit(Connection& conn, const std::string& action, const std::string& actor,
                      const std::string& summary_json);
// Newest first; the limit is clamped to 1..1000.
std::vector<SyncAuditRow> list_sync_audit_log(const KnowledgeBase& kb, std::int64_t limit);

// Open conflicts, then resolved ones, each newest first; the limit is clamped to 1..1000.
std::vector<SyncConflictRow> list_sync_conflicts(const KnowledgeBase& kb, std::int64_t limit);
std::optional<SyncConflictRow> get_sync_conflict(Connection& conn, const std::string& conflict_id);
std::optional<SyncConflictRow> open_sync_conflict_for(Connection& conn, const std::string& entity_type,
                                                      const std::string& entity_id);
// Throws when its conflict_id is taken.
void insert_sync_conflict(Connection& conn, const SyncConflictRow& conflict);
// The versions and payloads of `sides` written over the open conflict with its conflict_id.
void refresh_sync_conflict(Connection& conn, const SyncConflictRow& sides);
void stamp_sync_conflict(Connection& conn, const std::string& conflict_id, const std::string& resolution);
std::int64_t count_open_sync_conflicts(Connection& conn);

// Every row, ascending by id, for a snapshot document.
std::vector<CatalogDatasetRow> list_all_catalog_datasets(Connection& conn);
std::vector<PublishedAssetRow> list_all_published_assets(Connection& conn);
std::vector<PipelineSpecRow> list_all_pipeline_specs(Connection& conn);
std::vector<DqRuleRow> list_all_dq_rules(Connection& conn);
std::optional<std::string> get_semantic_model_payload(Connection& conn);

// What carries no version is told apart by its update time (sync_stamps.hpp): a pull writes it
// now; Keep mine stores it as an edit, past the last push or pull; Use remote as of that push or
// pull, as the row the pull would have written.

// Sync's writes of what carries no version: name, text and owner (spec; its run target and default
// connection stay), name, text and severity (rule; its contract binding stays), payload (model; its
// schema signature stays). Each text over the payload limit is refused before anything is written.
void put_pipeline_spec_from_sync(Connection& conn, const PipelineSpecRow& spec, SyncStamp stamp);
void put_dq_rule_from_sync(Connection& conn, const DqRuleRow& rule, SyncStamp stamp);
void put_semantic_model_from_sync(Connection& conn, const std::string& payload, SyncStamp stamp);

struct SyncedModel {
    std::string payload;
    std::string updated_at;
};
std::optional<SyncedModel> get_synced_semantic_model(Connection& conn);

// Whether a row last updated at `updated_at` changed here since the last push or pull: strictly
// later, at whole seconds; always when there was neither, or a time does not read.
bool changed_since_last_sync(Connection& conn, const std::string& updated_at);

// Whether time `a` is strictly later than `b`, whatever their spelling (a "T" or a blank, a zone,
// a fraction); false when either does not read as a time.
bool later_time(Connection& conn, const std::string& a, const std::string& b);

// Whether a dataset (else an asset) changed strictly after `last_push_at`, at whole seconds;
// without a push time, whether any dataset exists.
bool has_local_changes_since_push(Connection& conn, const std::optional<std::string>& last_push_at);
std::int64_t count_rows(Connection& conn, const char* table);

}  // namespace memory
}  // namespace varnoth
