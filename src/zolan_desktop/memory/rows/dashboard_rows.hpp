// Records of dashboards, collections, saved questions, logical views, SQL workbench queries,
// the widget result cache and notebooks. All write snake_case keys.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth::memory {

// Not collection_id or owner. id is optional because a dashboard travels as input before it is
// stored.
struct SavedDashboard {
    std::optional<std::int64_t> id;
    std::string name;
    std::optional<std::string> description;
    std::string configuration;
    std::string created_at;

    static const RecordSchema<SavedDashboard>& schema();
};

struct DashboardCollectionRow {
    std::string collection_id;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> parent_id;
    std::string created_at;

    static const RecordSchema<DashboardCollectionRow>& schema();
};

struct SavedQuestionRow {
    std::string question_id;
    std::string title;
    std::optional<std::string> dataset_id;
    std::optional<std::string> collection_id;
    std::string sql_text;
    std::string question_spec_json;
    std::optional<std::string> owner;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<SavedQuestionRow>& schema();
};

struct LogicalViewRow {
    std::string view_id;
    std::string name;
    std::optional<std::string> dataset_id;
    std::string sql_definition;
    std::optional<std::string> description;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<LogicalViewRow>& schema();
};

struct SqlLabSavedQueryRow {
    std::int64_t id = 0;
    std::string name;
    std::string tags_json;
    std::string sql_text;
    std::int64_t created_at_ms = 0;
    std::int64_t updated_at_ms = 0;

    static const RecordSchema<SqlLabSavedQueryRow>& schema();
};

// Not the timestamps; never sent to the page.
struct DashboardWidgetCacheRow {
    std::int64_t id = 0;
    std::string widget_id;
    std::string sql_hash;
    std::string schema_signature;
    std::string result_json;
    std::int64_t ttl_seconds = 0;
    std::int64_t hit_count = 0;

    static const RecordSchema<DashboardWidgetCacheRow>& schema();
};

// The answer of a cache look-up that found a valid entry; hit_count includes this hit.
struct DashboardWidgetCacheHit {
    std::string widget_id;
    std::string sql_hash;
    std::string schema_signature;
    std::string result_json;
    std::int64_t ttl_seconds = 0;
    std::int64_t hit_count = 0;

    static const RecordSchema<DashboardWidgetCacheHit>& schema();
};

struct ByocNotebookRow {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> description;
    std::string cells_json;
    std::optional<std::string> workspace_id;
    std::string created_at;
    std::string updated_at;

    static const RecordSchema<ByocNotebookRow>& schema();
};

}  // namespace varnoth::memory
