#include "query_engine/records.hpp"

#include "common/error.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <set>

namespace varnoth {
namespace {

// How a value is named in a reading error: "integer `5`", "string \"x\"", "map".
std::string escape_for_message(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string describe(const Json& v) {
    switch (v.type()) {
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case Json::value_t::string: return "string " + escape_for_message(v.get<std::string>());
        case Json::value_t::object: return "map";
        case Json::value_t::array: return "sequence";
        case Json::value_t::binary: return "byte array";
        default: return "null";
    }
}

[[noreturn]] void invalid_type(const Json& v, std::string_view expected) {
    throw InvalidInput("invalid type: " + describe(v) + ", expected " + std::string(expected));
}

std::string read_string(const Json& v) {
    if (!v.is_string()) invalid_type(v, "a string");
    return v.get<std::string>();
}

bool read_bool(const Json& v) {
    if (!v.is_boolean()) invalid_type(v, "a boolean");
    return v.get<bool>();
}

std::optional<std::string> read_optional_string(const Json& v) {
    if (v.is_null()) return std::nullopt;
    return read_string(v);
}

template <class T>
std::vector<T> read_list(const Json& v) {
    if (!v.is_array()) invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const Json& item : v) out.push_back(T::from_json(item));
    return out;
}

// The shared skeleton of the three readers: a record is an object (fields by key, unknown keys
// ignored, required ones checked after all keys in field order) or an array of all its fields in
// order. `read_field(index, value)` stores one field.
struct RecordShape {
    std::string_view struct_name;
    std::vector<std::string_view> fields;  // in field order
    std::vector<bool> required;
};

// Ordinary parsing keeps the last of a key given twice silently. Parsing from text marks such an
// object with this member (the repeated keys, in order), so the record reader can refuse it; an
// ignored member's objects are never looked at, so their repeats pass.
constexpr const char* kRepeatedKeys = "\x01repeated_keys";

Json parse_marking_repeated_keys(std::string_view text) {
    std::vector<std::pair<std::set<std::string>, Json>> open_objects;  // keys seen, keys repeated
    auto callback = [&](int, nlohmann::detail::parse_event_t event, Json& parsed) {
        using Event = nlohmann::detail::parse_event_t;
        if (event == Event::object_start) {
            open_objects.emplace_back(std::set<std::string>{}, Json::array());
        } else if (event == Event::key) {
            auto& [seen, repeated] = open_objects.back();
            std::string key = parsed.get<std::string>();
            if (!seen.insert(key).second) repeated.push_back(key);
        } else if (event == Event::object_end) {
            Json repeated = std::move(open_objects.back().second);
            open_objects.pop_back();
            if (!repeated.empty()) parsed[kRepeatedKeys] = std::move(repeated);
        }
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), callback);
    } catch (const nlohmann::json::parse_error& e) {
        std::string message = e.what();
        auto pos = message.find("] ");
        throw InvalidInput(pos == std::string::npos ? message : message.substr(pos + 2));
    }
}

void refuse_repeated_fields(const Json& object, const RecordShape& shape) {
    auto it = object.find(kRepeatedKeys);
    if (it == object.end()) return;
    for (const Json& key : *it)
        for (std::string_view field : shape.fields)
            if (key.get<std::string>() == field) throw InvalidInput("duplicate field `" + std::string(field) + "`");
}

template <class ReadField>
void read_record(const Json& v, const RecordShape& shape, ReadField read_field) {
    const std::string expected = "struct " + std::string(shape.struct_name);
    const size_t n = shape.fields.size();
    if (v.is_array()) {
        for (size_t i = 0; i < n; ++i) {
            if (i >= v.size())
                throw InvalidInput("invalid length " + std::to_string(i) + ", expected " + expected + " with " +
                                   std::to_string(n) + " elements");
            read_field(i, v[i]);
        }
        if (v.size() > n)
            throw InvalidInput("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
        return;
    }
    if (!v.is_object()) invalid_type(v, expected);
    refuse_repeated_fields(v, shape);
    std::vector<bool> seen(n, false);
    for (const auto& [key, value] : v.items()) {
        for (size_t i = 0; i < n; ++i) {
            if (key != shape.fields[i]) continue;
            seen[i] = true;
            read_field(i, value);
        }
    }
    for (size_t i = 0; i < n; ++i)
        if (shape.required[i] && !seen[i])
            throw InvalidInput("missing field `" + std::string(shape.fields[i]) + "`");
}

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

std::string compact_json(const Json& value) {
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

SchemaInfo schema_info_from_json_text(std::string_view text) {
    return SchemaInfo::from_json(parse_marking_repeated_keys(text));
}

}  // namespace varnoth
