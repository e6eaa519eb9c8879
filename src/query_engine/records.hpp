// The records in which schemas and results travel: to the page, the MCP server, the agent tools,
// the Python runtime, prompts and the schema signature.
//
// Each record has one JSON form (snake_case keys in field order, absent optionals left out) in
// three renderings: to_json() (in-memory value), compact_json() (command results, signatures) and
// pretty_json() (two-space indent, for a schema shown to a language model).
//
// The schema records are read back with from_json / from_json_text. Reading follows a strict,
// field-by-field contract whose error texts callers see: "missing field `name`",
// "duplicate field `name`", "invalid type: integer `5`, expected a string",
// "invalid type: string \"x\", expected struct ColumnInfo", and the positional array form
// ("invalid length 1, expected struct ColumnInfo with 5 elements").
#pragma once
#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

struct ColumnInfo {
    std::string name;
    std::string data_type;  // the source's own type name, unchanged
    bool nullable = false;
    std::optional<std::string> raw_data_type;    // engines leave it absent; upper layers fill it
    std::optional<std::string> normalized_type;  // likewise

    Json to_json() const;
    static ColumnInfo from_json(const Json& value);
    bool operator==(const ColumnInfo&) const = default;
};

struct TableInfo {
    std::string name;
    std::vector<ColumnInfo> columns;

    Json to_json() const;
    static TableInfo from_json(const Json& value);
    bool operator==(const TableInfo&) const = default;
};

struct SchemaInfo {
    std::vector<TableInfo> tables;
    std::optional<std::string> engine_kind;

    Json to_json() const;
    static SchemaInfo from_json(const Json& value);
    bool operator==(const SchemaInfo&) const = default;
};

// Replaces any earlier kind with a copy of `kind`.
SchemaInfo with_engine_kind(SchemaInfo schema, std::string_view kind);

using Row = std::vector<Json>;

struct QueryResult {
    std::vector<std::string> columns;
    std::vector<Row> rows;
    uint64_t row_count = 0;  // always rows.size(): use make()

    static QueryResult make(std::vector<std::string> columns, std::vector<Row> rows);
    Json to_json() const;
    // Appends the compact text of to_json() without building its tree (invalid UTF-8 replaced).
    void write_json(std::string& out) const;
};

// What an answer held, without its rows: its column names, how many rows it had and the first
// of them (a check reads its answer's first row).
struct RowCount {
    std::vector<std::string> columns;
    uint64_t rows = 0;
    std::optional<Row> first_row;  // none when it had no row
};

// Appends a row's compact JSON text ("[cell,...]"), invalid UTF-8 replaced with U+FFFD.
void write_row_json(std::string& out, const Row& row);

// Appends cells' compact JSON texts to one string exactly as write_row_json writes them, so
// texts made without a row of values in between read the same.
class CellTextWriter {
public:
    explicit CellTextWriter(std::string& out);
    void write(const Json& cell);
    // A string cell; plain ASCII is copied without building a value.
    void write_text(std::string_view text);

private:
    std::string& out_;
    nlohmann::detail::serializer<Json> serializer_;
};
// A size the row's compact text never exceeds, found without writing it.
uint64_t row_json_size_bound(const Row& row);

// Compact: no spaces or line breaks. Pretty: two spaces per level, "[]" for an empty list.
// Text that is not valid UTF-8 is written with U+FFFD in its place rather than failing.
std::string compact_json(const Json& value);
std::string pretty_json(const Json& value);
template <class Record>
std::string compact_json(const Record& record) { return compact_json(record.to_json()); }
template <class Record>
std::string pretty_json(const Record& record) { return pretty_json(record.to_json()); }

// Reads a record from JSON text; also reports keys given twice ("duplicate field `name`").
// Text that is not JSON fails with the parser's message.
ColumnInfo column_info_from_json_text(std::string_view text);
TableInfo table_info_from_json_text(std::string_view text);
SchemaInfo schema_info_from_json_text(std::string_view text);

}  // namespace varnoth
