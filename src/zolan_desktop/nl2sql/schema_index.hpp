// What validation reads from the schema JSON of the active source: known table names and each
// table's columns. Which engine runs the SQL is never read from it. Built once per distinct schema text.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace varnoth {

using NameSet = std::unordered_set<std::string>;

struct SchemaIndex {
    // The text is a JSON object whose "tables", when present, is an array. Otherwise nothing of
    // it was read, and no table or column is known to be missing from it.
    bool readable = false;
    // Normalized table names and their last segments.
    NameSet known_tables;
    // Normalized name, and separately its last segment -> normalized column names (a later table
    // with the same key replaces an earlier one).
    std::unordered_map<std::string, std::shared_ptr<const NameSet>> columns;
};

// The index of a schema JSON text; a text that is not JSON, or lacks keys, gives an index with
// what could be read (`readable` false when that is nothing). Recent schemas are cached (validation sees the same schema again and again).
std::shared_ptr<const SchemaIndex> schema_index(std::string_view schema_json);

// The one normalization for table, column, alias, CTE and qualifier names: trim white space, then
// the quote characters " ` [ ] ' from both ends (in that order), then full Unicode lower-casing.
std::string normalize_sql_identifier(std::string_view name);

// The text after the last '.', the whole name without one, "" when it ends in '.'.
std::string_view last_segment(std::string_view normalized);

}  // namespace varnoth
