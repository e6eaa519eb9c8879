/*
 * Ties the keys of the workspace sync records to their struct members: the remote origin, the
 * conflicts, the audit log and the snapshot document. The schemas differ only in the type behind R
 * and in their key lists, and each is built once on first use and then shared by reference. The
 * snapshot is a record with nested lists, while the origin row holds a snapshot as one text
 * member.
 */
#include "zolan_desktop/memory/rows/sync_rows.hpp"

namespace varnoth::memory {

// remote_version and last_applied_remote_version are separate members with separate keys, so
// updating one never moves the other. Both start at 0 in a new record, whereas the push and pull
// times start absent.
const RecordSchema<SyncRemoteOriginRow>& SyncRemoteOriginRow::schema() {
    using R = SyncRemoteOriginRow;
    // Built on the first call, once even if threads race for it, and kept until the program ends,
    // so callers may hold on to the reference.
    static const RecordSchema<R> s("SyncRemoteOriginRow", KeyStyle::snake_case,
                                   {
                                       {"id", &R::id},
                                       {"origin_kind", &R::origin_kind},
                                       {"remote_url", &R::remote_url},
                                       {"branch", &R::branch},
                                       {"strategy", &R::strategy},
                                       {"remote_version", &R::remote_version},
                                       {"last_push_at", &R::last_push_at},
                                       {"last_pull_at", &R::last_pull_at},
                                       {"last_applied_remote_version", &R::last_applied_remote_version},
                                       {"remote_snapshot_json", &R::remote_snapshot_json},
                                       {"updated_at", &R::updated_at},
                                   });
    return s;
}

// Both payloads are plain text whatever entity_type says, which lets one record shape carry
// conflicts of every entity type. A reader has to look at entity_type before it parses them.
const RecordSchema<SyncConflictRow>& SyncConflictRow::schema() {
    using R = SyncConflictRow;
    static const RecordSchema<R> s("SyncConflictRow", KeyStyle::snake_case,
                                   {
                                       {"conflict_id", &R::conflict_id},
                                       {"entity_type", &R::entity_type},
                                       {"entity_id", &R::entity_id},
                                       {"local_version", &R::local_version},
                                       {"remote_version", &R::remote_version},
                                       {"local_payload_json", &R::local_payload_json},
                                       {"remote_payload_json", &R::remote_payload_json},
                                       {"resolution", &R::resolution},
                                       {"resolved_at", &R::resolved_at},
                                       {"created_at", &R::created_at},
                                   });
    return s;
}

// summary_json is registered as a string, so in the record's JSON it is a quoted text that must be
// parsed a second time.
const RecordSchema<SyncAuditRow>& SyncAuditRow::schema() {
    using R = SyncAuditRow;
    static const RecordSchema<R> s("SyncAuditRow", KeyStyle::snake_case,
                                   {
                                       {"id", &R::id},
                                       {"action", &R::action},
                                       {"actor", &R::actor},
                                       {"summary_json", &R::summary_json},
                                       {"created_at", &R::created_at},
                                   });
    return s;
}

// The four lists hold rows declared in the catalog and pipeline spec headers. A key changed in one
// of those row schemas therefore changes this document too, and snapshots already stored in an
// origin row still have the old key.
const RecordSchema<SyncSnapshot>& SyncSnapshot::schema() {
    using R = SyncSnapshot;
    static const RecordSchema<R> s("SyncSnapshot", KeyStyle::snake_case,
                                   {
                                       {"datasets", &R::datasets},
                                       {"assets", &R::assets},
                                       {"pipeline_specs", &R::pipeline_specs},
                                       {"dq_rules", &R::dq_rules},
                                       {"semantic_model_payload", &R::semantic_model_payload},
                                       {"captured_at", &R::captured_at},
                                       {"actor", &R::actor},
                                   });
    return s;
}

}  // namespace varnoth::memory
