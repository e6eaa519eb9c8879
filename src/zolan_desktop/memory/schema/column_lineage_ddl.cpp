// Statement keys: column_lineage_events, idx_column_lineage_dataset_col,
// trigger:column_lineage_events_dataset_check, trigger:catalog_datasets_delete_column_lineage
// (both triggers right after the index).
// For an older file whose table still has the foreign key (check:column_lineage_events_fk gives
// a count above 0), run in one transaction, in this order, before the index and the triggers:
// rebuild:column_lineage_events:drop_trigger, rebuild:column_lineage_events:drop_twin,
// rebuild:column_lineage_events:create_twin, rebuild:column_lineage_events:copy,
// rebuild:column_lineage_events:drop, rebuild:column_lineage_events:rename.
//
// Why no foreign key: the pipeline features record step lineage under ids of the form
// "pipe_{pid}::step::{sid}", which are never catalog datasets, so a foreign key to
// catalog_datasets refused every one of those rows. The reference is kept by two triggers
// instead: an insert naming neither a catalogued dataset nor a pipeline step is still refused
// with SQLite's foreign-key message, and deleting a dataset still deletes its events.
#include "zolan_desktop/memory/schema/ddl.hpp"

namespace varnoth::ddl {

namespace {

// Shared by the table and the twin of the rebuild.
#define VARNOTH_COLUMN_LINEAGE_COLUMNS \
    "(\n" \
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n" \
    "    event_id TEXT NOT NULL UNIQUE,\n" \
    "    dataset_id TEXT NOT NULL,\n" \
    "    column_name TEXT NOT NULL,\n" \
    "    edge_kind TEXT NOT NULL,\n" \
    "    upstream_dataset_id TEXT,\n" \
    "    upstream_column TEXT,\n" \
    "    transform_kind TEXT,\n" \
    "    run_id TEXT,\n" \
    "    payload_json TEXT NOT NULL DEFAULT '{}',\n" \
    "    created_at TEXT DEFAULT CURRENT_TIMESTAMP\n" \
    ")"

constexpr Statement kColumnLineage[] = {
    {"column_lineage_events", "CREATE TABLE IF NOT EXISTS column_lineage_events " VARNOTH_COLUMN_LINEAGE_COLUMNS},
    {"idx_column_lineage_dataset_col",
     "CREATE INDEX IF NOT EXISTS idx_column_lineage_dataset_col ON column_lineage_events(dataset_id, column_name, created_at DESC)"},

    {"trigger:column_lineage_events_dataset_check", R"sql(CREATE TRIGGER IF NOT EXISTS trg_column_lineage_events_dataset_check
BEFORE INSERT ON column_lineage_events
WHEN NEW.dataset_id NOT GLOB 'pipe_*::step::*'
    AND NOT EXISTS (SELECT 1 FROM catalog_datasets WHERE dataset_id = NEW.dataset_id)
BEGIN
    SELECT RAISE(ABORT, 'FOREIGN KEY constraint failed');
END)sql"},
    {"trigger:catalog_datasets_delete_column_lineage", R"sql(CREATE TRIGGER IF NOT EXISTS trg_catalog_datasets_delete_column_lineage
AFTER DELETE ON catalog_datasets
BEGIN
    DELETE FROM column_lineage_events WHERE dataset_id = OLD.dataset_id;
END)sql"},

    {"check:column_lineage_events_fk",
     "SELECT COUNT(*) FROM pragma_foreign_key_list('column_lineage_events')"},
    // The cascade trigger names the table being replaced; SQLite refuses the rename while it exists.
    {"rebuild:column_lineage_events:drop_trigger",
     "DROP TRIGGER IF EXISTS trg_catalog_datasets_delete_column_lineage"},
    {"rebuild:column_lineage_events:drop_twin", "DROP TABLE IF EXISTS column_lineage_events_new"},
    {"rebuild:column_lineage_events:create_twin", "CREATE TABLE column_lineage_events_new " VARNOTH_COLUMN_LINEAGE_COLUMNS},
    {"rebuild:column_lineage_events:copy", R"sql(INSERT INTO column_lineage_events_new
    (id, event_id, dataset_id, column_name, edge_kind, upstream_dataset_id, upstream_column,
     transform_kind, run_id, payload_json, created_at)
SELECT id, event_id, dataset_id, column_name, edge_kind, upstream_dataset_id, upstream_column,
       transform_kind, run_id, payload_json, created_at
FROM column_lineage_events)sql"},
    {"rebuild:column_lineage_events:drop", "DROP TABLE column_lineage_events"},
    {"rebuild:column_lineage_events:rename", "ALTER TABLE column_lineage_events_new RENAME TO column_lineage_events"},
};

#undef VARNOTH_COLUMN_LINEAGE_COLUMNS

}  // namespace

std::span<const Statement> column_lineage() { return kColumnLineage; }

}  // namespace varnoth::ddl
