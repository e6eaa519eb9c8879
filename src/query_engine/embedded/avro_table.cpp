/*
 * Loads an Avro container into a new DuckDB table, one column per field of the top-level record.
 * The header's schema text is parsed as JSON and column_for gives each field a Kind, which decides
 * both the SQL type and how append_value converts the values. Named types are collected before any
 * column is made, so a field can refer to a type defined in another one. Rows then go through a
 * DuckDB appender in field order, and a failure while they load drops the table and passes the
 * error on.
 */
#include "query_engine/embedded/avro_table.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/log.hpp"
#include "query_engine/embedded/avro_container.hpp"
#include "query_engine/embedded/avro_json.hpp"
#include "query_engine/embedded/file_tables.hpp"
#include "sql/quoting.hpp"

#include <avro.h>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>

namespace varnoth::embedded {
namespace {

enum class Kind { Boolean, Int, Long, Float, Double, String, Bytes, Enum, Date, TimeMillis, TimeMicros,
                  TimestampMillis, TimestampMicros, Decimal, Json };

// A column stays Json, stored as text, unless column_for finds a closer kind. precision and scale
// count only when kind is Decimal.
struct AvroColumn {
    std::string name;
    Kind kind = Kind::Json;
    int precision = 0, scale = 0;
};

// The default reason is read from the library when the call is made, so leave it out only right
// after a failed Avro C call. Code that caught an Error passes that error's text instead.
[[noreturn]] void avro_failure(std::string_view what, const std::string& reason = avro_strerror()) {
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

// A member of the schema read as `expected`: the file's own error when it is another JSON type.
[[noreturn]] void wrong_member(std::string_view member, std::string_view field, const Json& value,
                               std::string_view expected) {
    throw Error("Avro error: the schema's " + std::string(member) + " of field " + std::string(field) + " is " +
                describe_json_value(value) + ", not " + std::string(expected));
}

std::string string_member(const Json& object, const char* key, std::string_view field) {
    const auto it = object.find(key);
    if (it == object.end()) return "";
    if (!it->is_string()) wrong_member(key, field, *it, "a string");
    return it->get<std::string>();
}

// An absent member reads as 0, which for a decimal's precision falls outside 1 to 38 and so means
// no usable decimal.
int int_member(const Json& object, const char* key, std::string_view field) {
    const auto it = object.find(key);
    if (it == object.end()) return 0;
    // The range is tested before get<int>, which would otherwise narrow a number such as
    // 3000000000. A value written 2.0 is not an integer here and is refused too.
    if (!it->is_number_integer() || !(*it >= INT32_MIN && *it <= INT32_MAX)) wrong_member(key, field, *it, "a whole number");
    return it->get<int>();
}

// Named types may be referenced by name after their definition.
using NamedTypes = std::map<std::string, Json>;

// Walks the whole schema and files each definition under the spellings a reference may use. Name C
// in namespace a.b is found as C and as a.b.C; a name written a.b.C is found as that and as C. The
// values are copies, so the map does not depend on the parsed schema.
void remember_named(const Json& type, NamedTypes& named) {
    if (type.is_array()) {
        for (const auto& branch : type) remember_named(branch, named);
        return;
    }
    // A plain string is a primitive or a reference, and defines nothing.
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
        for (const auto& field : type["fields"])
            if (field.is_object() && field.contains("type")) remember_named(field["type"], named);
    if (type.contains("items")) remember_named(type["items"], named);
    if (type.contains("values")) remember_named(type["values"], named);
}

// Picks the column's kind by narrowing type step by step: a nullable union becomes its one real
// branch, a name becomes its definition, and then the base and logical types choose the kind.
// Whatever is not recognized keeps Json.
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
        // ["null", "int"] goes on as int, while ["int", "string"] and ["null"] stay Json. The
        // branch was copied into only because assigning to type destroys the array it came from.
        if (non_null != 1) return column;
        type = only;
    }
    // Primitive names such as int are normally not in the map and pass through unchanged.
    if (type.is_string() && named.count(type.get<std::string>())) type = named.at(type.get<std::string>());
    std::string base, logical;
    if (type.is_string()) {
        base = type.get<std::string>();
    } else if (type.is_object()) {
        const auto inner = type.find("type");
        // When the inner type is itself an object or array, base stays empty and so does the match
        // below, which leaves the column as Json text.
        base = inner != type.end() && inner->is_string() ? inner->get<std::string>() : std::string();
        logical = string_member(type, "logicalType", column.name);
    }
    if (logical == "decimal") {
        column.precision = int_member(type, "precision", column.name);
        column.scale = int_member(type, "scale", column.name);
        // 38 digits is the most a DuckDB DECIMAL holds. A bytes field declared with precision 50
        // falls through and becomes a BLOB.
        if (column.precision >= 1 && column.precision <= 38 && column.scale >= 0 && column.scale <= column.precision) {
            column.kind = Kind::Decimal;
            return column;
        }
    }
    // A logical type counts only on the base type it belongs to; otherwise the base type decides.
    // A long marked date is a plain BIGINT, and an int with an unknown logical type is an INTEGER.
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
        // Strings, enum symbols and JSON text.
        default: return "VARCHAR";
    }
}

// ---- values -----------------------------------------------------------------------------------

std::string appender_error(duckdb_appender appender) {
    // The handle can be null when creating the appender failed.
    if (!appender) return "cannot append rows";
    duckdb_error_data data = duckdb_appender_error_data(appender);
    const char* text = data ? duckdb_error_data_message(data) : nullptr;
    // Copied because the message belongs to data, which is destroyed before returning.
    std::string out = text && *text ? text : "append failed";
    if (data) duckdb_destroy_error_data(&data);
    return out;
}

void check(duckdb_state state, duckdb_appender appender) {
    if (state == DuckDBError) throw Error("Avro error: " + appender_error(appender));
}

duckdb_hugeint big_endian_integer(const char* data, size_t size) {
    // Starting from -1 extends the sign of a short negative number: FF 38 ends as -200, not 65336.
    // Empty input gives 0. The caller allows at most 16 bytes, so no significant bits are shifted
    // out.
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
        // avro_value_json deals with the type itself.
        case Kind::Json: return true;
    }
    return false;
}

// Appends one field to the current row: unwraps a union, handles null, checks the type against the
// column, then converts by kind. It throws on failure, leaving the row unfinished.
void append_value(duckdb_appender app, const AvroColumn& column, avro_value_t value) {
    // Only the outermost union is unwrapped. A column of int or string thus holds 5 rather than
    // {"int": 5}, while unions deeper inside a Json value keep that wrapper.
    if (avro_value_get_type(&value) == AVRO_UNION) {
        avro_value_t branch;
        if (avro_value_get_current_branch(&value, &branch)) avro_failure("reading a union");
        value = branch;
    }
    // Comes before the type check, since a null may turn up in a column of any kind.
    if (avro_value_get_type(&value) == AVRO_NULL) return check(duckdb_append_null(app), app);
    // The getters below depend on this test: each is called only for a value of its own type, and
    // their return codes are not looked at.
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
        // Avro and DuckDB both count days from 1970-01-01, so the number passes unchanged.
        case Kind::Date: avro_value_get_int(&value, &i32); return check(duckdb_append_date(app, {i32}), app);
        case Kind::TimeMillis:
            avro_value_get_int(&value, &i32);
            // DuckDB times are in microseconds. The value is widened first because the last
            // millisecond of a day, 86,399,999, times 1000 does not fit in 32 bits.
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
            // The limit is on encoded length, so a 17-byte value is refused even if its leading
            // bytes only repeat the sign.
            if (size > 16) throw Error("Avro error: decimal value wider than 128 bits in column " + column.name);
            // Avro stores the unscaled integer: bytes 30 39 are 12345, which at scale 2 is 123.45.
            // column_for has kept both numbers within 38, so the narrowing casts lose nothing.
            duckdb_decimal d{static_cast<uint8_t>(column.precision), static_cast<uint8_t>(column.scale),
                             big_endian_integer(static_cast<const char*>(bytes), size)};
            duckdb_value v = duckdb_create_decimal(d);
            // The state is kept so that the value is destroyed before check can throw.
            duckdb_state state = duckdb_append_value(app, v);
            duckdb_destroy_value(&v);
            return check(state, app);
        }
        case Kind::Enum:
        case Kind::Json: {
            std::string text;
            try {
                // The symbol is only a view into the schema, so it is copied. Errors from either
                // call are caught here to add the column's name.
                text = column.kind == Kind::Enum ? std::string(avro_enum_symbol(value)) : avro_value_json(value);
            } catch (const Error& e) {
                avro_failure("a value of column " + column.name, e.what());
            }
            return check(duckdb_append_varchar_length(app, text.data(), text.size()), app);
        }
    }
}

// Appends every remaining record as a row. The record is the container's one reusable value, so
// its fields must be appended before next is called again.
void append_records(AvroContainer& container, duckdb_appender app, const std::vector<AvroColumn>& columns) {
    while (true) {
        avro_value_t* record = nullptr;
        try {
            // Only next is inside the try: its errors lack the Avro error prefix, while those from
            // append_value already carry it.
            record = container.next();
        } catch (const Error& e) {
            avro_failure("reading a record", e.what());
        }
        if (!record) break;
        for (size_t i = 0; i < columns.size(); ++i) {
            avro_value_t field;
            // Columns were made in the order of the record's fields, so one index serves both.
            if (avro_value_get_by_index(record, i, &field, nullptr)) avro_failure("reading a field");
            append_value(app, columns[i], field);
        }
        check(duckdb_appender_end_row(app), app);
    }
}

}  // namespace

// Creates table_name and fills it from the file. The file is opened and all columns are worked out
// before any SQL runs, so an unreadable header or schema leaves the database untouched.
void load_avro_table(const EmbeddedSession& session, const std::filesystem::path& path, std::string_view table_name) {
    // The library reads the header first: it refuses schemas nested too deep to walk.
    std::optional<AvroContainer> container;
    try {
        // emplace lets the container outlive the try, which covers only the opening.
        container.emplace(path);
    } catch (const Error& e) {
        avro_failure("cannot open " + path.string(), e.what());
    }

    const Json schema = parsed_schema(container->schema_text());
    const auto type = schema.is_object() ? schema.find("type") : schema.end();
    // is_object is tested first, so type is compared only when it came from an object.
    if (!schema.is_object() || type == schema.end() || *type != "record" || !schema.contains("fields") ||
        !schema["fields"].is_array())
        throw Error("Avro error: the file's schema is not a record");
    NamedTypes named;
    remember_named(schema, named);
    std::vector<AvroColumn> columns;
    std::string definition;
    for (const auto& field : schema["fields"]) {
        // Counted from 1, to name an entry in errors before its own name is known to be usable.
        const std::string position = std::to_string(columns.size() + 1);
        if (!field.is_object()) wrong_member("entry", position, field, "an object");
        const auto name = field.find("name");
        if (name == field.end() || !name->is_string())
            wrong_member("name", position, name == field.end() ? Json() : *name, "a string");
        // A field with no type gets a null here and ends up as a Json column.
        columns.push_back(column_for(name->get<std::string>(), field.value("type", Json()), named));
        if (!definition.empty()) definition += ", ";
        definition += sql::quote_identifier(sql::Dialect::DuckDb, columns.back().name) + " " + sql_type(columns.back());
    }

    const std::string reference = table_reference(table_name);
    // Stays outside the try: if this fails because the table already exists, the cleanup below
    // must not drop that table.
    session.run_trusted("CREATE TABLE " + reference + " (" + definition + ")");
    try {
        std::vector<std::string> parts = table_name_parts(table_name);
        // The appender takes catalog, schema and table separately. orders becomes public and
        // orders, so there are at least two parts and the size() - 2 below is valid; the catalog
        // is passed only when there are three.
        if (parts.size() == 1) parts.insert(parts.begin(), "public");
        Connection connection = session.connect();
        Appender app;
        if (duckdb_appender_create_ext(connection.get(), parts.size() == 3 ? parts[0].c_str() : nullptr,
                                       parts[parts.size() - 2].c_str(), parts.back().c_str(),
                                       app.out()) == DuckDBError)
            throw Error("Avro error: " + appender_error(app.get()));
        append_records(*container, app.get(), columns);
        // Closing flushes the rows still buffered, so some append errors first show here. Without
        // this check a failed last batch would pass as a finished load.
        check(duckdb_appender_close(app.get()), app.get());
    } catch (...) {
        // The appender and connection were declared in the try and are out of scope before the
        // drop runs. An Error from the drop is only logged, so the caller still gets the one that
        // stopped the load.
        try {
            session.run_trusted("DROP TABLE IF EXISTS " + reference);
        } catch (const Error& e) {
            log::warn("query_engine", "could not drop the half-loaded table " + reference + ": " + e.what());
        }
        throw;
    }
}

}  // namespace varnoth::embedded
