#include "zolan_desktop/memory/row_record.hpp"

#include "common/json_describe.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <limits>
#include <set>

namespace varnoth::memory {

std::string camel_case_key(std::string_view snake) {
    std::string out;
    out.reserve(snake.size());
    bool upper_next = false;
    for (char c : snake) {
        if (c == '_') {
            upper_next = true;
            continue;
        }
        out += upper_next ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper_next = false;
    }
    return out;
}

namespace {

// A repeated key cannot live in a JSON object twice, so it is kept under this prefix.
constexpr std::string_view kDuplicateMarker = "\x01duplicate\x01";

void expect_class(const RowView& row, std::string_view column, StorageClass wanted, StorageClass also_ok,
                  std::string_view expected) {
    const StorageClass found = row.storage_class(column);
    if (found != StorageClass::null && found != wanted && found != also_ok)
        throw RowReadError::mismatched_type(column, found, expected);
}

// Builds the document like the library's own DOM parser, except that a key repeated inside one
// object is stored under kDuplicateMarker instead of overwriting the first value.
class MarkingDomBuilder : public JsonSaxTypes {
public:
    Json take() { return std::move(root_); }

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(number_integer_t v) { return put(v); }
    bool number_unsigned(number_unsigned_t v) { return put(v); }
    bool number_float(number_float_t v, const string_t&) { return put(v); }
    bool string(string_t& v) { return put(v); }
    bool binary(binary_t& v) { return put(Json::binary(v)); }

    bool start_object(std::size_t) {
        stack_.push_back(put_slot(Json::object()));
        keys_.emplace_back();
        return true;
    }
    bool key(string_t& k) {
        std::string stored = keys_.back().insert(k).second ? k : std::string(kDuplicateMarker) + k;
        slot_ = &(*stack_.back())[stored];
        return true;
    }
    bool end_object() {
        stack_.pop_back();
        keys_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        stack_.push_back(put_slot(Json::array()));
        return true;
    }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    // The caller describes the failure from the text; the library's message quotes what it read.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // Places a value where the parser is: the root, the end of the open array, or the slot of the
    // last key. The pointer stays valid while the value is open: its parent does not grow then.
    Json* put_slot(Json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& top = *stack_.back();
        if (top.is_array()) {
            top.push_back(std::move(value));
            return &top.back();
        }
        *slot_ = std::move(value);
        return slot_;
    }
    template <class V>
    bool put(V&& v) {
        put_slot(Json(std::forward<V>(v)));
        return true;
    }

    Json root_;
    std::vector<Json*> stack_;
    std::vector<std::set<std::string>> keys_;
    Json* slot_ = nullptr;
};

}  // namespace

Json parse_record_json(std::string_view text) {
    MarkingDomBuilder builder;
    const JsonLimits limits;
    json_detail::CountingSax counted(builder, limits.max_values);
    if (json_nesting_too_deep(text) || !Json::sax_parse(text, &counted)) {
        if (counted.exceeded()) throw JsonTooManyValues(limits.max_values);
        throw RecordJsonError("invalid JSON: " + describe_json_syntax_error(text));
    }
    return builder.take();
}

namespace detail {

std::string row_text(const RowView& row, std::string_view column) {
    expect_class(row, column, StorageClass::text, StorageClass::text, "Text");
    return row.text(column);
}

std::int64_t row_int64(const RowView& row, std::string_view column) {
    expect_class(row, column, StorageClass::integer, StorageClass::integer, "Integer");
    return row.int64(column);
}

// An integer in a float field is widened, as the store does for REAL columns.
double row_real(const RowView& row, std::string_view column) {
    expect_class(row, column, StorageClass::real, StorageClass::integer, "Real");
    return row.real(column);
}

std::string json_text(const Json& value) {
    if (!value.is_string()) throw_invalid_type(value, "a string");
    return value.get<std::string>();
}

std::int64_t json_int64(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw RecordJsonError("invalid value: integer `" + std::to_string(u) + "`, expected i64");
        return static_cast<std::int64_t>(u);
    }
    if (!value.is_number_integer()) throw_invalid_type(value, "i64");
    return value.get<std::int64_t>();
}

double json_real(const Json& value) {
    if (!value.is_number()) throw_invalid_type(value, "f64");
    return value.get<double>();
}

Json real_to_json(double value) {
    if (!std::isfinite(value)) return nullptr;
    return value;
}

void throw_invalid_type(const Json& value, std::string_view expected) {
    throw RecordJsonError("invalid type: " + describe_json_value(value, StringQuoting::json) + ", expected " + std::string(expected));
}

void throw_missing_field(std::string_view key) {
    throw RecordJsonError("missing field `" + std::string(key) + "`");
}

void throw_duplicate_field(std::string_view key) {
    throw RecordJsonError("duplicate field `" + std::string(key) + "`");
}

void throw_invalid_length(std::size_t length, std::string_view expected) {
    throw RecordJsonError("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

std::string_view duplicated_key(std::string_view key) {
    if (!key.starts_with(kDuplicateMarker)) return {};
    return key.substr(kDuplicateMarker.size());
}

}  // namespace detail
}  // namespace varnoth::memory
