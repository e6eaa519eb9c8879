#include "query_engine/embedded/avro_table.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/log.hpp"
#include "query_engine/embedded/avro_container.hpp"
#include "query_engine/embedded/file_tables.hpp"
#include "sql/quoting.hpp"

#include <avro.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <map>
#include <optional>

namespace varnoth::embedded {
namespace {

enum class Kind { Boolean, Int, Long, Float, Double, String, Bytes, Enum, Date, TimeMillis, TimeMicros,
                  TimestampMillis, TimestampMicros, Decimal, Json };

struct AvroColumn {
    std::string name;
    Kind kind = Kind::Json;
    int precision = 0, scale = 0;
};

[[noreturn]] void avro_failure(std::string_view what, std::string reason = avro_strerror()) {
    if (reason.find("zstandard") != std::string::npos || reason.find("zstd") != std::string::npos)
        reason += " (zstd-compressed Avro files cannot be read)";
    throw Error("Avro error: " + std::string(what) + (reason.empty() ? "" : ": " + reason));
}

// ---- the schema, as the container header writes it ------------------------------------------

Json parsed_schema(const std::string& text) {
    try {
        return parse_json_text(text);
    } catch (const JsonSyntaxError& e) {
        throw Error(std::string("Avro error: the schema is not JSON: ") + e.what());
    }
}

// Named types may be referenced by name after their definition.
using NamedTypes = std::map<std::string, Json>;

void remember_named(const Json& type, NamedTypes& named) {
    if (type.is_array()) {
        for (const auto& branch : type) remember_named(branch, named);
        return;
    }
    if (!type.is_object()) return;
    if (type.contains("name") && type["name"].is_string()) {
        std::string name = type["name"].get<std::string>();
        named[name] = type;
        if (type.contains("namespace") && type["namespace"].is_string())
            named[type["namespace"].get<std::string>() + "." + name] = type;
        auto dot = name.rfind('.');
        if (dot != std::string::npos) named[name.substr(dot + 1)] = type;
    }
    if (type.contains("fields") && type["fields"].is_array())
        for (const auto& field : type["fields"]) remember_named(field.value("type", Json()), named);
    if (type.contains("items")) remember_named(type["items"], named);
    if (type.contains("values")) remember_named(type["values"], named);
}

AvroColumn column_for(std::string name, Json type, const NamedTypes& named) {
    AvroColumn column{std::move(name)};
    if (type.is_array()) {  // a union: [null, T] is a nullable T
        Json only;
        int non_null = 0;
        for (const auto& branch : type)
            if (!(branch.is_string() && branch.get<std::string>() == "null")) {
                only = branch;
                ++non_null;
            }
        if (non_null != 1) return column;
        type = only;
    }
    if (type.is_string() && named.count(type.get<std::string>())) type = named.at(type.get<std::string>());
    std::string base, logical;
    if (type.is_string()) {
        base = type.get<std::string>();
    } else if (type.is_object()) {
        base = type.value("type", Json("")).is_string() ? type.value("type", std::string()) : std::string();
        logical = type.value("logicalType", std::string());
    }
    if (logical == "decimal") {
        column.precision = type.value("precision", 0);
        column.scale = type.value("scale", 0);
        if (column.precision >= 1 && column.precision <= 38 && column.scale >= 0 && column.scale <= column.precision) {
            column.kind = Kind::Decimal;
            return column;
        }
    }
    if (base == "int") column.kind = logical == "date" ? Kind::Date : logical == "time-millis" ? Kind::TimeMillis : Kind::Int;
    else if (base == "long")
        column.kind = logical == "timestamp-millis" || logical == "local-timestamp-millis"   ? Kind::TimestampMillis
                      : logical == "timestamp-micros" || logical == "local-timestamp-micros" ? Kind::TimestampMicros
                      : logical == "time-micros"                                            ? Kind::TimeMicros
                                                                                            : Kind::Long;
    else if (base == "boolean") column.kind = Kind::Boolean;
    else if (base == "float") column.kind = Kind::Float;
    else if (base == "double") column.kind = Kind::Double;
    else if (base == "string") column.kind = Kind::String;
    else if (base == "bytes" || base == "fixed") column.kind = Kind::Bytes;
    else if (base == "enum") column.kind = Kind::Enum;
    return column;
}

std::string sql_type(const AvroColumn& c) {
    switch (c.kind) {
        case Kind::Boolean: return "BOOLEAN";
        case Kind::Int: return "INTEGER";
        case Kind::Long: return "BIGINT";
        case Kind::Float: return "FLOAT";
        case Kind::Double: return "DOUBLE";
        case Kind::Bytes: return "BLOB";
        case Kind::Date: return "DATE";
        case Kind::TimeMillis:
        case Kind::TimeMicros: return "TIME";
        case Kind::TimestampMillis:
        case Kind::TimestampMicros: return "TIMESTAMP";
        case Kind::Decimal: return "DECIMAL(" + std::to_string(c.precision) + ", " + std::to_string(c.scale) + ")";
        default: return "VARCHAR";
    }
}

// ---- values -----------------------------------------------------------------------------------

std::string appender_error(duckdb_appender appender) {
    if (!appender) return "cannot append rows";
    duckdb_error_data data = duckdb_appender_error_data(appender);
    const char* text = data ? duckdb_error_data_message(data) : nullptr;
    std::string out = text && *text ? text : "append failed";
    if (data) duckdb_destroy_error_data(&data);
    return out;
}

void check(duckdb_state state, duckdb_appender appender) {
    if (state == DuckDBError) throw Error("Avro error: " + appender_error(appender));
}

duckdb_hugeint big_endian_integer(const char* data, size_t size) {
    __int128 v = size && (static_cast<unsigned char>(data[0]) & 0x80) ? -1 : 0;
    for (size_t i = 0; i < size; ++i) v = (v << 8) | static_cast<unsigned char>(data[i]);
    duckdb_hugeint h;
    h.lower = static_cast<uint64_t>(v);
    h.upper = static_cast<int64_t>(v >> 64);
    return h;
}

// Whether a column of `kind` can take a value of `type`: the columns come from the header's
// text, the values from the library's reading of it.
bool takes(Kind kind, avro_type_t type) {
    switch (kind) {
        case Kind::Boolean: return type == AVRO_BOOLEAN;
        case Kind::Int:
        case Kind::Date:
        case Kind::TimeMillis: return type == AVRO_INT32;
        case Kind::Long:
        case Kind::TimeMicros:
        case Kind::TimestampMillis:
        case Kind::TimestampMicros: return type == AVRO_INT64;
        case Kind::Float: return type == AVRO_FLOAT;
        case Kind::Double: return type == AVRO_DOUBLE;
        case Kind::String: return type == AVRO_STRING;
        case Kind::Bytes:
        case Kind::Decimal: return type == AVRO_BYTES || type == AVRO_FIXED;
        case Kind::Enum: return type == AVRO_ENUM;
        case Kind::Json: return true;
    }
    return false;
}

// The symbol an enum value names; the library reads any index the data holds.
const char* enum_symbol(avro_value_t& value, const AvroColumn& column) {
    int index = 0;
    avro_value_get_enum(&value, &index);
    const avro_schema_t schema = avro_value_get_schema(&value);
    if (index < 0 || index >= avro_schema_enum_number_of_symbols(schema))
        throw Error("Avro error: enum index " + std::to_string(index) + " in column " + column.name +
                    " is not one of its symbols");
    return avro_schema_enum_get(schema, index);
}

void append_value(duckdb_appender app, const AvroColumn& column, avro_value_t value) {
    if (avro_value_get_type(&value) == AVRO_UNION) {
        avro_value_t branch;
        if (avro_value_get_current_branch(&value, &branch)) avro_failure("reading a union");
        value = branch;
    }
    if (avro_value_get_type(&value) == AVRO_NULL) return check(duckdb_append_null(app), app);
    if (!takes(column.kind, avro_value_get_type(&value)))
        throw Error("Avro error: a value of column " + column.name + " does not have the type the schema gives it");
    int32_t i32 = 0;
    int64_t i64 = 0;
    switch (column.kind) {
        case Kind::Boolean: {
            int b = 0;
            avro_value_get_boolean(&value, &b);
            return check(duckdb_append_bool(app, b != 0), app);
        }
        case Kind::Int: avro_value_get_int(&value, &i32); return check(duckdb_append_int32(app, i32), app);
        case Kind::Date: avro_value_get_int(&value, &i32); return check(duckdb_append_date(app, {i32}), app);
        case Kind::TimeMillis:
            avro_value_get_int(&value, &i32);
            return check(duckdb_append_time(app, {int64_t{i32} * 1000}), app);
        case Kind::Long: avro_value_get_long(&value, &i64); return check(duckdb_append_int64(app, i64), app);
        case Kind::TimeMicros: avro_value_get_long(&value, &i64); return check(duckdb_append_time(app, {i64}), app);
        case Kind::TimestampMillis:
            avro_value_get_long(&value, &i64);
            return check(duckdb_append_timestamp(app, {i64 * 1000}), app);
        case Kind::TimestampMicros:
            avro_value_get_long(&value, &i64);
            return check(duckdb_append_timestamp(app, {i64}), app);
        case Kind::Float: {
            float f = 0;
            avro_value_get_float(&value, &f);
            return check(duckdb_append_float(app, f), app);
        }
        case Kind::Double: {
            double d = 0;
            avro_value_get_double(&value, &d);
            return check(duckdb_append_double(app, d), app);
        }
        case Kind::String: {
            const char* s = nullptr;
            size_t size = 0;
            avro_value_get_string(&value, &s, &size);  // size counts the closing NUL
            return check(duckdb_append_varchar_length(app, s ? s : "", size ? size - 1 : 0), app);
        }
        case Kind::Bytes:
        case Kind::Decimal: {
            const void* bytes = nullptr;
            size_t size = 0;
            if (avro_value_get_type(&value) == AVRO_FIXED) avro_value_get_fixed(&value, &bytes, &size);
            else avro_value_get_bytes(&value, &bytes, &size);
            if (column.kind == Kind::Bytes) return check(duckdb_append_blob(app, bytes, size), app);
            if (size > 16) throw Error("Avro error: decimal value wider than 128 bits in column " + column.name);
            duckdb_decimal d{static_cast<uint8_t>(column.precision), static_cast<uint8_t>(column.scale),
                             big_endian_integer(static_cast<const char*>(bytes), size)};
            duckdb_value v = duckdb_create_decimal(d);
            duckdb_state state = duckdb_append_value(app, v);
            duckdb_destroy_value(&v);
            return check(state, app);
        }
        case Kind::Enum: {
            const char* symbol = enum_symbol(value, column);
            return check(duckdb_append_varchar(app, symbol ? symbol : ""), app);
        }
        case Kind::Json: {
            char* json = nullptr;
            if (avro_value_to_json(&value, 1, &json)) avro_failure("converting a value to JSON");
            duckdb_state state = duckdb_append_varchar(app, json);
            std::free(json);
            return check(state, app);
        }
    }
}

void append_records(AvroContainer& container, duckdb_appender app, const std::vector<AvroColumn>& columns) {
    while (true) {
        avro_value_t* record = nullptr;
        try {
            record = container.next();
        } catch (const Error& e) {
            avro_failure("reading a record", e.what());
        }
        if (!record) break;
        for (size_t i = 0; i < columns.size(); ++i) {
            avro_value_t field;
            if (avro_value_get_by_index(record, i, &field, nullptr)) avro_failure("reading a field");
            append_value(app, columns[i], field);
        }
        check(duckdb_appender_end_row(app), app);
    }
}

}  // namespace

void load_avro_table(const EmbeddedSession& session, const std::filesystem::path& path, std::string_view table_name) {
    // The library reads the header first: it refuses schemas nested too deep to walk.
    std::optional<AvroContainer> container;
    try {
        container.emplace(path);
    } catch (const Error& e) {
        avro_failure("cannot open " + path.string(), e.what());
    }

    const Json schema = parsed_schema(container->schema_text());
    if (!schema.is_object() || schema.value("type", std::string()) != "record" || !schema.contains("fields"))
        throw Error("Avro error: the file's schema is not a record");
    NamedTypes named;
    remember_named(schema, named);
    std::vector<AvroColumn> columns;
    std::string definition;
    for (const auto& field : schema["fields"]) {
        columns.push_back(column_for(field.value("name", std::string()), field.value("type", Json()), named));
        if (!definition.empty()) definition += ", ";
        definition += sql::quote_identifier(sql::Dialect::DuckDb, columns.back().name) + " " + sql_type(columns.back());
    }

    const std::string reference = table_reference(table_name);
    session.run_trusted("CREATE TABLE " + reference + " (" + definition + ")");
    try {
        std::vector<std::string> parts = table_name_parts(table_name);
        if (parts.size() == 1) parts.insert(parts.begin(), "public");
        Connection connection = session.connect();
        Appender app;
        if (duckdb_appender_create_ext(connection.get(), parts.size() == 3 ? parts[0].c_str() : nullptr,
                                       parts[parts.size() - 2].c_str(), parts.back().c_str(),
                                       app.out()) == DuckDBError)
            throw Error("Avro error: " + appender_error(app.get()));
        append_records(*container, app.get(), columns);
        check(duckdb_appender_close(app.get()), app.get());
    } catch (...) {
        try {
            session.run_trusted("DROP TABLE IF EXISTS " + reference);
        } catch (const Error& e) {
            log::warn("query_engine", "could not drop the half-loaded table " + reference + ": " + e.what());
        }
        throw;
    }
}

}  // namespace varnoth::embedded
