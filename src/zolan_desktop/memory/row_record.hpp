// Row records: one plain struct per table, filled from a result row by column name and written
// as JSON with every key, in declared order. Each record lists its fields once, in a
// RecordSchema, and the functions below do the rest:
//
//   struct WorkspaceRow {
//       std::string workspace_id;
//       std::optional<std::string> color_hex;
//       static const RecordSchema<WorkspaceRow>& schema();
//   };
//   const RecordSchema<WorkspaceRow>& WorkspaceRow::schema() {
//       using R = WorkspaceRow;
//       static const RecordSchema<R> s("WorkspaceRow", KeyStyle::snake_case,
//                                      {{"workspace_id", &R::workspace_id}, {"color_hex", &R::color_hex}});
//       return s;
//   }
//
//   WorkspaceRow row = read_record<WorkspaceRow>(statement);   // by column name
//   Json j = row;                                                // to_json below, found by ADL
//
// Field types are those a knowledge-base column maps to: std::string, std::int64_t, double,
// their std::optional forms, and (for documents built of records) std::vector of a record.
#pragma once
#include "common/error.hpp"
#include "common/json.hpp"
#include "zolan_desktop/memory/row_view.hpp"

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace varnoth::memory {

// JSON keys of a record: its snake_case field names as they are, or their lowerCamelCase forms.
enum class KeyStyle { snake_case, camel_case };

// "workspace_id" → "workspaceId".
std::string camel_case_key(std::string_view snake);

// A record read back from JSON failed; the texts follow the common derive-style decoder
// ("missing field `actor`", "invalid type: string \"x\", expected struct SyncSnapshot").
class RecordJsonError : public InvalidInput {
public:
    using InvalidInput::InvalidInput;
};

// Parses JSON text for a record reader. A key repeated inside one object is kept under a marker
// so that the reader can report "duplicate field `{}`" for the record's own keys. Within the
// default JsonLimits (JsonTooManyValues past them).
Json parse_record_json(std::string_view text);

namespace detail {
// Typed access to one column (throws RowReadError) and to one JSON value (throws RecordJsonError).
std::string row_text(const RowView& row, std::string_view column);
std::int64_t row_int64(const RowView& row, std::string_view column);
double row_real(const RowView& row, std::string_view column);

std::string json_text(const Json& value);
std::int64_t json_int64(const Json& value);
double json_real(const Json& value);
Json real_to_json(double value);  // non-finite → null

[[noreturn]] void throw_invalid_type(const Json& value, std::string_view expected);
[[noreturn]] void throw_missing_field(std::string_view key);
[[noreturn]] void throw_duplicate_field(std::string_view key);
[[noreturn]] void throw_invalid_length(std::size_t length, std::string_view expected);

// The marker parse_record_json puts before a repeated key; empty view when `key` has none.
std::string_view duplicated_key(std::string_view key);
}  // namespace detail

template <class R>
struct RecordSchema;

template <class R>
concept Record = requires {
    { R::schema() } -> std::same_as<const RecordSchema<R>&>;
};

template <Record R>
R record_from_json(const Json& value);
template <Record R>
Json record_to_json(const R& record);

// How one field type is read from a column, written to JSON and read back from JSON.
template <class T>
struct FieldCodec;

template <>
struct FieldCodec<std::string> {
    static constexpr bool from_rows = true;
    static std::string read(const RowView& row, std::string_view c) { return detail::row_text(row, c); }
    static Json write(const std::string& v) { return v; }
    static std::string parse(const Json& v) { return detail::json_text(v); }
};

template <>
struct FieldCodec<std::int64_t> {
    static constexpr bool from_rows = true;
    static std::int64_t read(const RowView& row, std::string_view c) { return detail::row_int64(row, c); }
    static Json write(std::int64_t v) { return v; }
    static std::int64_t parse(const Json& v) { return detail::json_int64(v); }
};

template <>
struct FieldCodec<double> {
    static constexpr bool from_rows = true;
    static double read(const RowView& row, std::string_view c) { return detail::row_real(row, c); }
    static Json write(double v) { return detail::real_to_json(v); }
    static double parse(const Json& v) { return detail::json_real(v); }
};

// A stored integer reads as true when it is not 0; JSON must hold a boolean.
template <>
struct FieldCodec<bool> {
    static constexpr bool from_rows = true;
    static bool read(const RowView& row, std::string_view c) { return detail::row_int64(row, c) != 0; }
    static Json write(bool v) { return v; }
    static bool parse(const Json& v) {
        if (!v.is_boolean()) detail::throw_invalid_type(v, "a boolean");
        return v.get<bool>();
    }
};

// NULL and JSON null (or a missing key) are the absent value.
template <class T>
struct FieldCodec<std::optional<T>> {
    static constexpr bool from_rows = FieldCodec<T>::from_rows;
    static constexpr bool may_be_missing = true;
    static std::optional<T> read(const RowView& row, std::string_view c) {
        if (row.is_null(c)) return std::nullopt;
        return FieldCodec<T>::read(row, c);
    }
    static Json write(const std::optional<T>& v) { return v ? FieldCodec<T>::write(*v) : Json(nullptr); }
    static std::optional<T> parse(const Json& v) {
        if (v.is_null()) return std::nullopt;
        return FieldCodec<T>::parse(v);
    }
};

// A list of records inside a document record; not a column type.
template <Record E>
struct FieldCodec<std::vector<E>> {
    static constexpr bool from_rows = false;
    static Json write(const std::vector<E>& v) {
        Json out = Json::array();
        for (const E& e : v) out.push_back(record_to_json(e));
        return out;
    }
    static std::vector<E> parse(const Json& v) {
        if (!v.is_array()) detail::throw_invalid_type(v, "a sequence");
        std::vector<E> out;
        out.reserve(v.size());
        for (const Json& e : v) out.push_back(record_from_json<E>(e));
        return out;
    }
};

template <class T>
concept OptionalField = requires { FieldCodec<T>::may_be_missing; };

// One field of a record: its snake_case name (also its column) and what to do with it.
template <class R>
struct Field {
    template <class T>
    Field(std::string_view field_name, T R::*member, std::string_view json_key_override = {})
        : name(field_name), key_override(json_key_override), may_be_missing(OptionalField<T>) {
        using Codec = FieldCodec<T>;
        if constexpr (Codec::from_rows) {
            from_row = [member, column = name](R& r, const RowView& row) { r.*member = Codec::read(row, column); };
        }
        to_json = [member](const R& r) { return Codec::write(r.*member); };
        from_json = [member](R& r, const Json& v) { r.*member = Codec::parse(v); };
    }

    std::string name;
    std::string key_override;
    bool may_be_missing;  // optional fields may be absent from a JSON object
    std::function<void(R&, const RowView&)> from_row;  // empty for fields that are not columns
    std::function<Json(const R&)> to_json;
    std::function<void(R&, const Json&)> from_json;
};

template <class R>
struct RecordSchema {
    RecordSchema(std::string_view record_name, KeyStyle style, std::initializer_list<Field<R>> field_list)
        : name(record_name), fields(field_list) {
        for (const Field<R>& f : fields) {
            if (!f.key_override.empty()) keys.push_back(f.key_override);
            else keys.push_back(style == KeyStyle::camel_case ? camel_case_key(f.name) : f.name);
        }
    }

    std::string name;  // names the record in JSON read errors: "struct SyncSnapshot"
    std::vector<Field<R>> fields;
    std::vector<std::string> keys;  // JSON key of each field, in field order
};

// Fills a record from one row by column name, in declared field order: a missing column fails
// with the column-not-found error, a value of the wrong storage class with the mismatched-type
// error, and NULL in a non-optional field reads as "", 0 or 0.0. Extra columns are ignored.
template <Record R>
R read_record(const RowView& row) {
    R record{};
    for (const Field<R>& f : R::schema().fields) {
        if (!f.from_row) throw std::logic_error("field " + f.name + " is not read from a row");
        f.from_row(record, row);
    }
    return record;
}

// Every remaining row of a statement (anything with `bool next()` that is a RowView).
template <Record R, class Rows>
std::vector<R> read_records(Rows& rows) {
    std::vector<R> out;
    while (rows.next()) out.push_back(read_record<R>(rows));
    return out;
}

// The first row of a statement, or nothing when it has none.
template <Record R, class Rows>
std::optional<R> read_first_record(Rows& rows) {
    if (!rows.next()) return std::nullopt;
    return read_record<R>(rows);
}

// The store's text for a read that expected a row and found none.
inline constexpr const char* kNoRowsMessage = "no rows returned by a query that expected to return at least one row";

// The first row of a statement, which must have one (a read-back after a write).
template <Record R, class Rows>
R read_required_record(Rows& rows) {
    if (!rows.next()) throw Error(kNoRowsMessage);
    return read_record<R>(rows);
}

// Every field in declared order, absent values as null.
template <Record R>
Json record_to_json(const R& record) {
    const RecordSchema<R>& s = R::schema();
    Json out = Json::object();
    for (std::size_t i = 0; i < s.fields.size(); ++i) out[s.keys[i]] = s.fields[i].to_json(record);
    return out;
}

// Records as a JSON array, in order.
template <class Rows>
Json records_to_json(const Rows& rows) {
    Json list = Json::array();
    for (const auto& row : rows) list.push_back(record_to_json(row));
    return list;
}

// Reads a record from a JSON object keyed like its JSON form, or from an array of its values in
// field order. Unknown keys are ignored; optional fields may be missing or null.
template <Record R>
R record_from_json(const Json& value) {
    const RecordSchema<R>& s = R::schema();
    const std::size_t n = s.fields.size();
    R record{};
    if (value.is_array()) {
        const std::string expected = "struct " + s.name + " with " + std::to_string(n) + " elements";
        if (value.size() < n) detail::throw_invalid_length(value.size(), expected);
        if (value.size() > n) detail::throw_invalid_length(value.size(), "fewer elements in array");
        for (std::size_t i = 0; i < n; ++i) s.fields[i].from_json(record, value[i]);
        return record;
    }
    if (!value.is_object()) detail::throw_invalid_type(value, "struct " + s.name);

    std::vector<bool> seen(n, false);
    auto field_index = [&](std::string_view key) -> std::size_t {
        for (std::size_t i = 0; i < n; ++i)
            if (s.keys[i] == key) return i;
        return n;
    };
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (std::string_view dup = detail::duplicated_key(it.key()); !dup.empty()) {
            if (field_index(dup) < n) detail::throw_duplicate_field(dup);
            continue;
        }
        const std::size_t i = field_index(it.key());
        if (i == n) continue;
        s.fields[i].from_json(record, it.value());
        seen[i] = true;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (!seen[i] && !s.fields[i].may_be_missing) detail::throw_missing_field(s.keys[i]);
    return record;
}

// The same from JSON text, so that repeated keys are caught.
template <Record R>
R record_from_json_text(std::string_view text) {
    return record_from_json<R>(parse_record_json(text));
}

// nlohmann hooks, found by argument-dependent lookup: `Json j = row;`, `Json(rows)`, `j.get<R>()`.
template <Record R>
void to_json(Json& j, const R& record) {
    j = record_to_json(record);
}

template <Record R>
void from_json(const Json& j, R& record) {
    record = record_from_json<R>(j);
}

}  // namespace varnoth::memory
