/*
 * Converts schema and result records to JSON, reads schema records back, and writes result rows as
 * compact text. Reading goes through read_record, which matches keys or array positions against a
 * shape and hands the field's index to a lambda that stores the value. A result reaches text by
 * two routes, the tree of to_json or the direct appends of write_json through CellTextWriter, so a
 * change of keys or their order belongs in both.
 */
#include "query_engine/records.hpp"

#include "common/error.hpp"
#include "common/json_escape.hpp"
#include "query_engine/record_reading.hpp"

#include <nlohmann/json.hpp>

#include <charconv>

namespace varnoth {
namespace {

using namespace record_reading;

// A name's position here is the index that the from_json lambdas test, so the two must change
// together. The flags count for the object form; in the array form optional fields need a place
// too, and ["id","int",false] fails with "invalid length 3".
const RecordShape kColumnShape{"ColumnInfo",
                               {"name", "data_type", "nullable", "raw_data_type", "normalized_type"},
                               {true, true, true, false, false}};
const RecordShape kTableShape{"TableInfo", {"name", "columns"}, {true, true}};
const RecordShape kSchemaShape{"SchemaInfo", {"tables", "engine_kind"}, {true, false}};

}  // namespace

Json ColumnInfo::to_json() const {
    Json j = Json::object();
    j["name"] = name;
    j["data_type"] = data_type;
    j["nullable"] = nullable;
    // Left out rather than written as null; from_json reads both as no value.
    if (raw_data_type) j["raw_data_type"] = *raw_data_type;
    if (normalized_type) j["normalized_type"] = *normalized_type;
    return j;
}

ColumnInfo ColumnInfo::from_json(const Json& value) {
    ColumnInfo c;
    read_record(value, kColumnShape, [&](size_t field, const Json& v) {
        switch (field) {
            case 0: c.name = read_string(v); break;
            case 1: c.data_type = read_string(v); break;
            case 2: c.nullable = read_bool(v); break;
            case 3: c.raw_data_type = read_optional_string(v); break;
            case 4: c.normalized_type = read_optional_string(v); break;
        }
    });
    return c;
}

Json TableInfo::to_json() const {
    Json cols = Json::array();
    for (const auto& c : columns) cols.push_back(c.to_json());
    Json j = Json::object();
    j["name"] = name;
    j["columns"] = std::move(cols);
    return j;
}

TableInfo TableInfo::from_json(const Json& value) {
    TableInfo t;
    read_record(value, kTableShape, [&](size_t field, const Json& v) {
        if (field == 0) t.name = read_string(v);
        else t.columns = read_list<ColumnInfo>(v);
    });
    return t;
}

Json SchemaInfo::to_json() const {
    Json list = Json::array();
    for (const auto& t : tables) list.push_back(t.to_json());
    Json j = Json::object();
    j["tables"] = std::move(list);
    if (engine_kind) j["engine_kind"] = *engine_kind;
    return j;
}

SchemaInfo SchemaInfo::from_json(const Json& value) {
    SchemaInfo s;
    read_record(value, kSchemaShape, [&](size_t field, const Json& v) {
        if (field == 0) s.tables = read_list<TableInfo>(v);
        else s.engine_kind = read_optional_string(v);
    });
    return s;
}

SchemaInfo with_engine_kind(SchemaInfo schema, std::string_view kind) {
    schema.engine_kind = std::string(kind);
    return schema;
}

QueryResult QueryResult::make(std::vector<std::string> columns, std::vector<Row> rows) {
    QueryResult r;
    // Counted before the move below, after which the parameter no longer holds the rows.
    r.row_count = rows.size();
    r.columns = std::move(columns);
    r.rows = std::move(rows);
    return r;
}

Json QueryResult::to_json() const {
    Json j = Json::object();
    j["columns"] = columns;
    Json list = Json::array();
    for (const auto& row : rows) list.push_back(Json(row));
    j["rows"] = std::move(list);
    j["row_count"] = row_count;
    return j;
}

// The serializer appends to the same string as out_, so cells written either way follow one
// another in order. Only a reference is kept: the string must outlive the writer.
CellTextWriter::CellTextWriter(std::string& out)
    : out_(out), serializer_(nlohmann::detail::output_adapter<char>(out), ' ', Json::error_handler_t::replace) {}

void CellTextWriter::write(const Json& cell) {
    // Room for the longest case, the 20 characters of -9223372036854775808, so to_chars cannot
    // fail. It writes no terminator; the end pointer it returns sets the length.
    char digits[24];
    switch (cell.type()) {
        case Json::value_t::string: return write_text(cell.get_ref<const std::string&>());
        case Json::value_t::number_integer:
            out_.append(digits, std::to_chars(digits, digits + sizeof digits, cell.get<int64_t>()).ptr);
            return;
        case Json::value_t::number_unsigned:
            out_.append(digits, std::to_chars(digits, digits + sizeof digits, cell.get<uint64_t>()).ptr);
            return;
        default: serializer_.dump(cell, false, false, 0);
    }
}

void CellTextWriter::write_text(std::string_view text) {
    // ASCII is escaped here, runs of plain bytes copied whole; the stored texts of views are JSON
    // themselves, full of quotes. The first byte past ASCII hands the whole text to the JSON
    // library, which checks UTF-8 and replaces what is invalid.
    const size_t start = out_.size();
    out_.reserve(start + text.size() + 2);
    out_ += '"';
    // Start of the bytes not yet copied. For a"b, the quote at index 1 copies a, appends the
    // escape and moves this to 2; the tail b is copied after the loop.
    size_t plain_from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // Takes back the opening quote and anything already escaped, since the library writes
            // the whole cell, quotes included.
            out_.resize(start);
            serializer_.dump(Json(std::string(text)), false, false, 0);
            return;
        }
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out_.append(text.data() + plain_from, i - plain_from);
        append_json_escape(out_, c);
        plain_from = i + 1;
    }
    out_.append(text.data() + plain_from, text.size() - plain_from);
    out_ += '"';
}

void write_row_json(std::string& out, const Row& row) {
    CellTextWriter writer(out);
    out += '[';
    for (size_t i = 0; i < row.size(); ++i) {
        if (i) out += ',';
        writer.write(row[i]);
    }
    out += ']';
}

namespace {

uint64_t json_size_bound(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return 4;
        case Json::value_t::boolean: return 5;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return 20;
        case Json::value_t::number_float: return 25;  // "-1.7976931348623157e+308"
        case Json::value_t::string:
            // Every byte at most six characters: "\u001f", or "\ufffd" for invalid UTF-8.
            return 2 + 6 * value.get_ref<const std::string&>().size();
        case Json::value_t::array:
        case Json::value_t::object: {
            uint64_t size = 2 + value.size();
            // Three for a key's quotes and colon, six per key byte. Array items get a key here
            // too, their index as text, which only raises the bound: [1,2] gives 4 + 2 * (3 + 6 +
            // 20) = 62 for 5 characters.
            for (const auto& [key, item] : value.items()) size += 3 + 6 * key.size() + json_size_bound(item);
            return size;
        }
        default: return value.dump(-1, ' ', false, Json::error_handler_t::replace).size();
    }
}

}  // namespace

uint64_t row_json_size_bound(const Row& row) {
    // Two brackets and a comma per cell. A row of null and "ab" gives 4 + 4 + 14 = 22, while
    // [null,"ab"] has 11 characters.
    uint64_t size = 2 + row.size();
    for (const Json& cell : row) size += json_size_bound(cell);
    return size;
}

void QueryResult::write_json(std::string& out) const {
    out += "{\"columns\":";
    out += compact_json(Json(columns));
    out += ",\"rows\":[";
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i) out += ',';
        write_row_json(out, rows[i]);
    }
    out += "],\"row_count\":";
    out += std::to_string(row_count);
    out += '}';
}

std::string compact_json(const Json& value) {
    // Indent -1 keeps everything on one line. With the library's default error handler, dump would
    // throw on invalid UTF-8.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string pretty_json(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

ColumnInfo column_info_from_json_text(std::string_view text) {
    return ColumnInfo::from_json(parse_marking_repeated_keys(text));
}

TableInfo table_info_from_json_text(std::string_view text) {
    return TableInfo::from_json(parse_marking_repeated_keys(text));
}

// Objects are marked at every depth, so a column that repeats "name" inside a table is refused
// once read_list reaches it.
SchemaInfo schema_info_from_json_text(std::string_view text) {
    return SchemaInfo::from_json(parse_marking_repeated_keys(text));
}

}  // namespace varnoth
