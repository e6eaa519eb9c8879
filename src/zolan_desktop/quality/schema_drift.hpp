// Comparing two schema documents: tables and columns that appeared or went away, and columns whose
// type changed to one that may not hold its values. Names compare lower-cased; types compare as
// the canonical types of the engine each document names (sql/column_types.hpp).
#pragma once
#include "common/json.hpp"
#include "sql/quoting.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::quality {

enum class DriftKind { AddedColumn, DroppedColumn, TypeChanged, AddedTable, DroppedTable };

std::string_view drift_kind_text(DriftKind kind);  // "added_column", ...
bool is_breaking(DriftKind kind);

struct ColumnDrift {
    std::string table;
    std::string column;  // "*" for a whole table
    DriftKind kind = DriftKind::AddedColumn;
    std::optional<std::string> old_type;
    std::optional<std::string> new_type;
    std::optional<std::string> suggestion;

    Json to_json() const;
};

struct SchemaDiffReport {
    std::string profile_key;
    std::string snapshot_id;
    bool has_breaking_changes = false;
    std::vector<ColumnDrift> drifts;

    Json to_json() const;
};

// Table name -> column name -> type: the names lower-cased, the type as written (Arrow's Int8 and
// SQL's int8 differ only in case); unreadable text gives an empty map. Drifts show types lower-cased.
using TableMap = std::map<std::string, std::map<std::string, std::string>>;
TableMap parse_schema(std::string_view schema_json);

// The same type, another engine's or the same engine's other spelling of it, or a wider one.
bool types_compatible(std::string_view old_type, sql::Dialect old_dialect, std::string_view new_type,
                      sql::Dialect new_dialect);

// Each document's types are read for the engine its "engine_kind" names, else for `otherwise`.
SchemaDiffReport diff_schemas(const std::string& profile_key, const std::string& snapshot_id,
                              std::string_view snapshot_schema_json, std::string_view current_schema_json,
                              sql::Dialect otherwise = sql::Dialect::DuckDb);

// The number of elements of the top-level `tables` array (0 when there is none).
long long count_tables(std::string_view schema_json);
// Whether the text is a JSON object with a `tables` array.
bool has_tables_array(std::string_view schema_json);

}  // namespace varnoth::quality
