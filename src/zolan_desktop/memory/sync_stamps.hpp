// Update times of the rows sync carries: pipeline specifications, data-quality rules, the semantic
// model, catalog datasets and published assets. A pull tells a row edited here from one that its
// last push or pull left as it was by the row's update time being past both (for a dataset or an
// asset, when the other side's row is newer). Stored times have whole seconds, so an edit made in
// the same second as a push or pull is stamped one second past it; otherwise a newer document
// would take the edit for an unchanged row and write over it.
#pragma once

// The later of the origin's last push and last pull, NULL when neither happened (or there is no
// origin). The times are CURRENT_TIMESTAMP texts, whose byte order is their time order.
#define VARNOTH_LAST_SYNC_AT                                                                            \
    "(SELECT nullif(max(coalesce(last_push_at, ''), coalesce(last_pull_at, '')), '') FROM sync_remote_origin " \
    "WHERE id = 1)"

// What an edit stores as updated_at: now, or one second past the last push or pull when that is later.
#define VARNOTH_EDITED_AT "max(CURRENT_TIMESTAMP, coalesce(datetime(" VARNOTH_LAST_SYNC_AT ", '+1 second'), ''))"

// What a row takes when it holds what the last push or pull held: the time of that push or pull.
#define VARNOTH_SYNCED_AT "coalesce(" VARNOTH_LAST_SYNC_AT ", CURRENT_TIMESTAMP)"

// The latest readable update time in a table, or ''.
#define VARNOTH_LATEST_UPDATE(table) "coalesce((SELECT datetime(max(julianday(updated_at))) FROM " table "), '')"

// What a push records as its time: now, or the latest update time of the rows it carries when
// that is later (an edit in the push's own second, stamped one past the last sync), so that the
// push covers every row it captured. Quick edits and pushes, several in one second, so carry the
// times a little ahead of the clock, until the clock passes them again.
#define VARNOTH_PUSHED_AT                                                                             \
    "max(CURRENT_TIMESTAMP, " VARNOTH_LATEST_UPDATE("pipeline_specs") ", " VARNOTH_LATEST_UPDATE(     \
        "dq_rules") ", " VARNOTH_LATEST_UPDATE("semantic_model") ", " VARNOTH_LATEST_UPDATE(          \
        "catalog_datasets") ", " VARNOTH_LATEST_UPDATE("published_assets") ")"

namespace varnoth::memory {

// How a write stamps updated_at: now (a pull's write, before the pull records its own time); as an
// edit, past the last push or pull; or as of that push or pull, for a row holding what it held.
enum class SyncStamp { now, edited, synced };

inline const char* sync_stamp_sql(SyncStamp stamp) {
    switch (stamp) {
        case SyncStamp::edited: return VARNOTH_EDITED_AT;
        case SyncStamp::synced: return VARNOTH_SYNCED_AT;
        case SyncStamp::now: break;
    }
    return "CURRENT_TIMESTAMP";
}

}  // namespace varnoth::memory
