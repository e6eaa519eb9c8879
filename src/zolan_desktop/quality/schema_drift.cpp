/*
 * Turns two schema texts into maps of table to column to type and reports what differs between
 * them. diff_schemas reads each text twice, once for its tables and once for the dialect its types
 * are spelled in, then walks the sorted maps and collects the drifts. Two types match when the new
 * one, read in its own dialect, keeps or widens the old one. No state outlives a call, and text
 * that does not parse counts as having no tables.
 */
#include "quality/schema_drift.hpp"
#include "common/json_describe.hpp"
#include "common/json_optional.hpp"

#include "sql/column_types.hpp"
#include "sql/text_case.hpp"

#include <algorithm>
#include <optional>

namespace varnoth::quality {
namespace {

// Gives a null value when the text is no object or has no `tables` array, so callers must check
// is_array() before using the result. An empty array passes that check, which is how
// has_tables_array tells an empty schema from an unusable text.
Json tables_of(std::string_view text) {
    Json doc = parse_json_or_discarded(text);
    if (!doc.is_object()) return nullptr;
    auto it = doc.find("tables");
    if (it == doc.end() || !it->is_array()) return nullptr;
    return *it;
}

// A non-object, a missing member and a non-string member all give the fallback. parse_schema
// passes "" and skips what comes back empty, so past that check it knows the element is an object.
std::string lower_string_member(const Json& object, const char* key, const char* fallback) {
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return fallback;
    return sql::lower_unicode(it->get<std::string>());
}

// The dialect a document's types are spelled in: the engine it says listed it.
sql::Dialect type_dialect(std::string_view schema_json, sql::Dialect otherwise) {
    const Json doc = parse_json_or_discarded(schema_json);
    if (!doc.is_object()) return otherwise;
    auto kind = doc.find("engine_kind");
    return kind != doc.end() && kind->is_string() ? sql::dialect_for_engine_kind(kind->get<std::string>()) : otherwise;
}

// Used for the types shown in a drift; comparisons take the type as written.
std::string lowered(const std::string& type) { return sql::lower_unicode(type); }

struct Sides {
    sql::Dialect before;
    sql::Dialect after;
};

// Splits at every underscore and keeps empty pieces: "a__b" gives "a", "" and "b", and a name
// without underscores gives itself. The result is never empty.
std::vector<std::string> pieces(const std::string& name) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t cut = name.find('_', start);
        out.push_back(name.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
        if (cut == std::string::npos) return out;
        start = cut + 1;
    }
}

// Offers the first candidate in name order that has a compatible type and shares enough name
// pieces. "customer_id" against "client_id" shares 1 of 2, which is 0.5, and is offered; "id"
// against "customer_order_id" shares 1 of 3 and is not.
std::optional<std::string> rename_hint(const std::string& dropped, const std::string& type,
                                       const std::map<std::string, std::string>& current, Sides sides) {
    const std::vector<std::string> old_pieces = pieces(dropped);
    for (const auto& [candidate, candidate_type] : current) {
        if (!types_compatible(type, sides.before, candidate_type, sides.after)) continue;
        const std::vector<std::string> new_pieces = pieces(candidate);
        size_t shared = 0;
        for (const std::string& p : old_pieces)
            if (std::find(new_pieces.begin(), new_pieces.end(), p) != new_pieces.end()) ++shared;
        // Dividing by the larger piece count keeps a short name from matching every long name that
        // contains it.
        const size_t divisor = std::max<size_t>({old_pieces.size(), new_pieces.size(), 1});
        if (static_cast<float>(shared) / static_cast<float>(divisor) >= 0.5f)
            return "may have been renamed to '" + candidate + "'";
    }
    return std::nullopt;
}


}  // namespace

std::string_view drift_kind_text(DriftKind kind) {
    switch (kind) {
        case DriftKind::AddedColumn: return "added_column";
        case DriftKind::DroppedColumn: return "dropped_column";
        case DriftKind::TypeChanged: return "type_changed";
        case DriftKind::AddedTable: return "added_table";
        case DriftKind::DroppedTable: return "dropped_table";
    }
    return "";
}

bool is_breaking(DriftKind kind) {
    return kind == DriftKind::DroppedColumn || kind == DriftKind::TypeChanged || kind == DriftKind::DroppedTable;
}

Json ColumnDrift::to_json() const {
    Json out = Json::object();
    out["table"] = table;
    out["column"] = column;
    out["kind"] = drift_kind_text(kind);
    out["old_type"] = or_null(old_type);
    out["new_type"] = or_null(new_type);
    out["suggestion"] = or_null(suggestion);
    return out;
}

Json SchemaDiffReport::to_json() const {
    Json out = Json::object();
    out["profile_key"] = profile_key;
    out["snapshot_id"] = snapshot_id;
    out["has_breaking_changes"] = has_breaking_changes;
    Json list = Json::array();
    for (const ColumnDrift& d : drifts) list.push_back(d.to_json());
    out["drifts"] = std::move(list);
    return out;
}

TableMap parse_schema(std::string_view schema_json) {
    TableMap map;
    const Json tables = tables_of(schema_json);
    if (!tables.is_array()) return map;
    for (const Json& table : tables) {
        const std::string name = lower_string_member(table, "name", "");
        if (name.empty()) continue;
        std::map<std::string, std::string> columns;
        auto it = table.find("columns");
        if (it != table.end() && it->is_array()) {
            for (const Json& column : *it) {
                const std::string column_name = lower_string_member(column, "name", "");
                if (column_name.empty()) continue;
                auto type = column.find("data_type");
                // A column without a readable type is kept as "unknown", so it still counts as
                // present and is not reported as dropped.
                columns[column_name] = type != column.end() && type->is_string() ? type->get<std::string>() : "unknown";
            }
        }
        // A table without a `columns` array is entered with no columns, so the table itself still
        // exists for the comparison. Names that lower-case alike share one entry: the later table
        // replaces the earlier one, columns included.
        map[name] = std::move(columns);
    }
    return map;
}

// A narrowing (bigint to smallint, decimal to real) can lose values, so it is a breaking change;
// one type spelled another way (INT64 and bigint, int4 and integer) is none.
bool types_compatible(std::string_view old_type, sql::Dialect old_dialect, std::string_view new_type,
                      sql::Dialect new_dialect) {
    return sql::keeps_or_widens(sql::canonical_type(old_type, old_dialect), sql::canonical_type(new_type, new_dialect));
}

SchemaDiffReport diff_schemas(const std::string& profile_key, const std::string& snapshot_id,
                              std::string_view snapshot_schema_json, std::string_view current_schema_json,
                              sql::Dialect otherwise) {
    const TableMap before = parse_schema(snapshot_schema_json);
    const TableMap after = parse_schema(current_schema_json);
    const Sides sides{type_dialect(snapshot_schema_json, otherwise), type_dialect(current_schema_json, otherwise)};
    SchemaDiffReport report{profile_key, snapshot_id, false, {}};
    // Every drift is added through here, so the breaking flag cannot disagree with the list.
    auto add = [&](ColumnDrift d) {
        report.has_breaking_changes = report.has_breaking_changes || is_breaking(d.kind);
        report.drifts.push_back(std::move(d));
    };
    for (const auto& [table, _] : before)
        if (!after.contains(table)) add({table, "*", DriftKind::DroppedTable, {}, {}, {}});
    for (const auto& [table, _] : after)
        if (!before.contains(table)) add({table, "*", DriftKind::AddedTable, {}, {}, {}});
    for (const auto& [table, old_columns] : before) {
        auto now = after.find(table);
        // A dropped table already has its one "*" entry, so its columns are not listed as well.
        if (now == after.end()) continue;
        const auto& new_columns = now->second;
        for (const auto& [column, type] : old_columns) {
            auto match = new_columns.find(column);
            if (match == new_columns.end())
                add({table, column, DriftKind::DroppedColumn, lowered(type), {},
                     rename_hint(column, type, new_columns, sides)});
            else if (!types_compatible(type, sides.before, match->second, sides.after))
                add({table, column, DriftKind::TypeChanged, lowered(type), lowered(match->second), {}});
        }
        for (const auto& [column, type] : new_columns)
            if (!old_columns.contains(column)) add({table, column, DriftKind::AddedColumn, {}, lowered(type), {}});
    }
    return report;
}

// Counts the raw array elements, including those parse_schema skips for want of a name or merges
// under one name, so it can exceed the size of that map.
long long count_tables(std::string_view schema_json) {
    const Json tables = tables_of(schema_json);
    return tables.is_array() ? static_cast<long long>(tables.size()) : 0;
}

bool has_tables_array(std::string_view schema_json) { return tables_of(schema_json).is_array(); }

}  // namespace varnoth::quality
