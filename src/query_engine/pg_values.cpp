/*
 * Picks a conversion by type OID: array types go to a small recursive parser that hands each
 * element to the same scalar conversion a plain column gets. Malformed array text is reported
 * upwards as false, then as null, and at the top becomes the original text as a JSON string. Only
 * nesting that is too deep throws.
 */
#include "query_engine/pg_values.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace varnoth {
namespace {

// Type OIDs of the server's built-in catalog (stable across versions).
enum : PgOid {
    kBool = 16,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kJson = 114,
    kFloat4 = 700,
    kFloat8 = 701,
    kNumeric = 1700,
    kJsonb = 3802,
    kText = 25,
};

// Array type OID -> element type OID, for the arrays returned as JSON arrays.
PgOid array_element(PgOid type) {
    switch (type) {
        case 1000: return kBool;
        case 1005: return kInt2;
        case 1007: return kInt4;
        case 1016: return kInt8;
        case 1021: return kFloat4;
        case 1022: return kFloat8;
        case 1231: return kNumeric;
        case 199: return kJson;
        case 3807: return kJsonb;
        case 1009:   // text[]
        case 1015:   // varchar[]
        case 1014:   // bpchar[]
        case 1003:   // name[]
        case 1182:   // date[]
        case 1115:   // timestamp[]
        case 1185:   // timestamptz[]
        case 1183:   // time[]
        case 1187:   // interval[]
        case 2951:   // uuid[]
            return kText;
        // Zero means "not an array"; callers test the result as a condition.
        default: return 0;
    }
}

// The whole text must be one number that fits 64 bits: "42" gives 42, while "42x", an empty text
// or an overflow gives null.
Json integer(std::string_view text) {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return nullptr;
    return v;
}

Json finite_number(std::string_view text) {
    std::string copy(text);  // strtod needs a terminator; handles "Infinity" and "NaN" too
    char* end = nullptr;
    double v = std::strtod(copy.c_str(), &end);
    // JSON has no infinity or NaN, and a NUMERIC too large for a double also turns infinite here,
    // so all of them become null.
    if (end != copy.c_str() + copy.size() || !std::isfinite(v)) return nullptr;
    return v;
}

Json scalar(PgOid type, std::string_view text) {
    switch (type) {
        case kInt2:
        case kInt4:
        case kInt8: return integer(text);
        case kFloat4:
        case kFloat8:
        case kNumeric: return finite_number(text);
        case kBool:
            if (text == "t") return true;
            if (text == "f") return false;
            return nullptr;
        case kJson:
        case kJsonb: {
            Json v = parse_json_or_discarded(text);
            // Text that does not parse is kept as a string, not turned into null.
            return v.is_discarded() ? Json(std::string(text)) : v;
        }
        default: return std::string(text);
    }
}

// PostgreSQL keeps arrays to 6 dimensions; a peer speaking its protocol need not, and each level
// is a level of recursion here and in everything that later writes the value.
constexpr int kMaxArrayDepth = 32;

// Reads an array literal such as {1,2,NULL}, {{"a b","c,d"},{"\"q\"",""}} or [0:1]={7,8}.
class ArrayLiteral {
public:
    ArrayLiteral(std::string_view text, PgOid element) : text_(text), element_(element) {}

    // Null when the text is not a well-formed literal.
    Json read() {
        if (!text_.empty() && text_[0] == '[') {  // dimension decoration: skip to '='
            size_t eq = text_.find('=');
            if (eq == std::string_view::npos) return nullptr;
            // In "[0:1]={7,8}" the '=' is at index 5, so reading starts at 6, on the brace.
            pos_ = eq + 1;
        }
        Json out;
        // Text left after the closing brace, as in "{1}x", makes the whole literal malformed.
        if (!read_array(out, 1) || pos_ != text_.size()) return nullptr;
        return out;
    }

private:
    // Reads from an opening brace to its match, so "{{1,2},{3,4}}" gives [[1,2],[3,4]]. The
    // outermost array is depth 1, and a 33rd nested brace throws.
    bool read_array(Json& out, int depth) {
        if (depth > kMaxArrayDepth)
            throw Error("PostgreSQL array value nests deeper than " + std::to_string(kMaxArrayDepth) + " levels");
        if (!take('{')) return false;
        out = Json::array();
        // The empty array needs its own exit, because read_element() refuses an empty bare
        // element; that refusal also makes "{1,}" malformed.
        if (take('}')) return true;
        for (;;) {
            Json item;
            if (peek() == '{') {
                if (!read_array(item, depth + 1)) return false;
            } else if (!read_element(item)) {
                return false;
            }
            out.push_back(std::move(item));
            if (take(',')) continue;
            return take('}');
        }
    }

    // Quoting decides the meaning of NULL: bare it is a JSON null, in quotes it is ordinary text.
    // Likewise an empty string is only valid as "".
    bool read_element(Json& out) {
        std::string value;
        if (take('"')) {
            for (;;) {
                if (pos_ >= text_.size()) return false;
                char c = text_[pos_++];
                if (c == '"') break;
                // A backslash makes the next character literal, so an escaped quote does not end
                // the element.
                if (c == '\\') {
                    if (pos_ >= text_.size()) return false;
                    c = text_[pos_++];
                }
                value += c;
            }
            out = scalar(element_, value);
            return true;
        }
        size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '}') ++pos_;
        std::string_view bare = text_.substr(start, pos_ - start);
        if (bare.empty()) return false;
        out = bare == "NULL" ? Json(nullptr) : scalar(element_, bare);
        return true;
    }

    // At the end of the text this gives '\0', which matches no character the parser asks for, so
    // take() fails there without a bounds check of its own.
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    bool take(char c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }

    std::string_view text_;
    PgOid element_;
    size_t pos_ = 0;
};

}  // namespace

// Must agree with scalar() and array_element(): a type that gains a conversion there needs a case
// here too. Arrays are false even though a malformed one falls back to its text.
bool pg_value_is_its_text(PgOid type) {
    if (array_element(type)) return false;
    switch (type) {
        case kInt2: case kInt4: case kInt8:
        case kFloat4: case kFloat8: case kNumeric:
        case kBool:
        case kJson: case kJsonb: return false;
        default: return true;
    }
}

Json pg_value_to_json(PgOid type, std::string_view text) {
    if (PgOid element = array_element(type)) {
        Json array = ArrayLiteral(text, element).read();
        // A successful read gives an array, even for "{}", so null can only mean malformed: "{1,2"
        // comes back as that same string.
        return array.is_null() ? Json(std::string(text)) : array;
    }
    return scalar(type, text);
}

}  // namespace varnoth
