// Statement keys: dashboards, byoc_notebooks, logical_views, idx_logical_views_dataset,
// saved_questions, idx_saved_questions_collection, dashboard_collections,
// dashboard_widget_result_cache, idx_dashboard_widget_cache_lookup,
// idx_dashboard_widget_cache_created_at, sql_lab_saved_queries, idx_sql_lab_saved_queries_updated.
#include "zolan_desktop/memory/schema/ddl.hpp"

namespace varnoth::ddl {

namespace {

// collection_id and owner of dashboards came later; older files get them from the opening's
// tolerant ALTERs.
constexpr Statement kDashboards[] = {
    {"dashboards", R"sql(CREATE TABLE IF NOT EXISTS dashboards (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    description TEXT,
    configuration TEXT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    collection_id TEXT,
    owner TEXT
))sql"},

    {"byoc_notebooks", R"sql(CREATE TABLE IF NOT EXISTS byoc_notebooks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    description TEXT,
    cells_json TEXT NOT NULL,
    workspace_id TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
))sql"},

    {"logical_views", R"sql(CREATE TABLE IF NOT EXISTS logical_views (
    view_id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    dataset_id TEXT,
    sql_definition TEXT NOT NULL,
    description TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},
    {"idx_logical_views_dataset", "CREATE INDEX IF NOT EXISTS idx_logical_views_dataset ON logical_views(dataset_id)"},

    {"saved_questions", R"sql(CREATE TABLE IF NOT EXISTS saved_questions (
    question_id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    dataset_id TEXT,
    collection_id TEXT,
    sql_text TEXT NOT NULL,
    question_spec_json TEXT NOT NULL DEFAULT '{}',
    owner TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},
    {"idx_saved_questions_collection",
     "CREATE INDEX IF NOT EXISTS idx_saved_questions_collection ON saved_questions(collection_id)"},

    {"dashboard_collections", R"sql(CREATE TABLE IF NOT EXISTS dashboard_collections (
    collection_id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    description TEXT,
    parent_id TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},

    {"dashboard_widget_result_cache", R"sql(CREATE TABLE IF NOT EXISTS dashboard_widget_result_cache (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    widget_id TEXT NOT NULL,
    sql_hash TEXT NOT NULL,
    schema_signature TEXT NOT NULL,
    result_json TEXT NOT NULL,
    ttl_seconds INTEGER NOT NULL DEFAULT 3600,
    hit_count INTEGER NOT NULL DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    UNIQUE(widget_id, sql_hash, schema_signature)
))sql"},
    {"idx_dashboard_widget_cache_lookup",
     "CREATE INDEX IF NOT EXISTS idx_dashboard_widget_cache_lookup ON dashboard_widget_result_cache(widget_id, sql_hash, schema_signature)"},
    {"idx_dashboard_widget_cache_created_at",
     "CREATE INDEX IF NOT EXISTS idx_dashboard_widget_cache_created_at ON dashboard_widget_result_cache(created_at)"},

    {"sql_lab_saved_queries", R"sql(CREATE TABLE IF NOT EXISTS sql_lab_saved_queries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    tags_json TEXT NOT NULL DEFAULT '[]',
    sql_text TEXT NOT NULL,
    created_at_ms INTEGER NOT NULL,
    updated_at_ms INTEGER NOT NULL
))sql"},
    {"idx_sql_lab_saved_queries_updated",
     "CREATE INDEX IF NOT EXISTS idx_sql_lab_saved_queries_updated ON sql_lab_saved_queries(updated_at_ms DESC)"},
};

}  // namespace

// A cached widget result is keyed by widget, SQL hash and schema signature together, so a changed
// signature misses the old row and gets one of its own. ttl_seconds is only stored: with the
// default 3600 a row is still there after an hour, and readers or a cleanup have to compare the
// age themselves. collection_id, parent_id and dataset_id are plain columns without foreign keys,
// so deleting a collection leaves the questions and child collections that name it.
// sql_lab_saved_queries has no default for its two millisecond times, so an insert must supply
// both, while the other tables fill created_at themselves.
std::span<const Statement> dashboards() { return kDashboards; }

}  // namespace varnoth::ddl
