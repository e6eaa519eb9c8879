/*
 * Converts one BSON value to JSON by walking it recursively. Scalars with a plain JSON counterpart
 * are mapped directly, arrays and documents go through a member loop that calls back into the
 * value conversion one level deeper, and every other type is rendered by libbson as Extended JSON
 * and parsed back. Bad text, non-finite numbers and unrenderable values get a substitute; nesting
 * past the depth limit throws.
 */
#include "query_engine/mongodb/bson_json.hpp"

#include "common/error.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

namespace varnoth::mongo {

namespace {

// Invalid sequences each become U+FFFD, so the text can always be written as JSON.
std::string lossy_utf8(const char* text, uint32_t length) {
    std::string out;
    const char* end = text + length;
    while (text < end) {
        unsigned char c = static_cast<unsigned char>(*text);
        // The lead byte gives the length to try. The bounds test comes first so a sequence cut off
        // at the end is never read past it. On failure only one byte is skipped: for C3 28 the C3
        // is replaced and the 28 is then kept as "(".
        uint32_t seq = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (text + seq <= end && bson_utf8_validate(text, seq, true)) {
            out.append(text, seq);
            text += seq;
        } else {
            out += "\xEF\xBF\xBD";
            ++text;
        }
    }
    return out;
}

// The walk below recurses once a level. A server keeps documents to 100 levels; a peer that
// does not must not take the process down with its stack.
constexpr int kMaxDepth = 128;

Json value_at(const bson_iter_t* value, int depth);

Json members(const bson_iter_t* container, bool as_array, int depth) {
    // The outermost container is at depth 0, so 128 nested containers pass and the 129th throws.
    // Scalars inside the 128th are still converted, since only containers are checked.
    if (depth >= kMaxDepth) throw Error("MongoDB value nests deeper than " + std::to_string(kMaxDepth) + " levels");
    bson_iter_t child;
    Json out = as_array ? Json::array() : Json::object();
    if (!bson_iter_recurse(container, &child)) return out;
    while (bson_iter_next(&child)) {
        // A document that repeats a key keeps the last value, while an array ignores the BSON keys
        // and keeps the stored order.
        if (as_array)
            out.push_back(value_at(&child, depth + 1));
        else
            out[bson_iter_key(&child)] = value_at(&child, depth + 1);
    }
    return out;
}

// Writes the value as the one member of a document with libbson's relaxed Extended JSON.
Json extended_json(const bson_iter_t* value) {
    // The renderer takes whole documents, hence the wrapper. The text is a separate allocation, so
    // the wrapper can be destroyed before it is parsed, and it must be released with bson_free.
    bson_t wrapper = BSON_INITIALIZER;
    bson_append_iter(&wrapper, "v", 1, value);
    size_t length = 0;
    char* text = bson_as_relaxed_extended_json(&wrapper, &length);
    bson_destroy(&wrapper);
    if (!text) return "<" + bson_type_name(bson_iter_type(value)) + " value>";
    // Parsing with exceptions off returns a discarded value on bad input, so bson_free below is
    // still reached; the result then becomes a placeholder such as "<binary value>".
    Json parsed = Json::parse(std::string_view(text, length), nullptr, false);
    bson_free(text);
    if (parsed.is_discarded() || !parsed.contains("v")) return "<" + bson_type_name(bson_iter_type(value)) + " value>";
    return parsed["v"];
}

Json value_at(const bson_iter_t* value, int depth) {
    if (!value) return nullptr;
    switch (bson_iter_type(value)) {
        case BSON_TYPE_DOUBLE: {
            double d = bson_iter_double(value);
            // JSON has no NaN or infinity, so these become null.
            return std::isfinite(d) ? Json(d) : Json(nullptr);
        }
        case BSON_TYPE_UTF8: {
            uint32_t length = 0;
            const char* text = bson_iter_utf8(value, &length);
            if (bson_utf8_validate(text, length, true)) return std::string(text, length);
            return lossy_utf8(text, length);
        }
        case BSON_TYPE_BOOL: return bson_iter_bool(value);
        case BSON_TYPE_NULL: return nullptr;
        case BSON_TYPE_INT32: return bson_iter_int32(value);
        case BSON_TYPE_INT64: return bson_iter_int64(value);
        case BSON_TYPE_ARRAY: return members(value, true, depth);
        case BSON_TYPE_DOCUMENT: return members(value, false, depth);
        default: return extended_json(value);
    }
}

}  // namespace

Json bson_to_json_val(const bson_iter_t* value) { return value_at(value, 0); }

// Names the type inside the placeholder text; types not listed share the name "bson".
std::string bson_type_name(bson_type_t type) {
    switch (type) {
        case BSON_TYPE_DOUBLE: return "double";
        case BSON_TYPE_UTF8: return "string";
        case BSON_TYPE_ARRAY: return "array";
        case BSON_TYPE_DOCUMENT: return "document";
        case BSON_TYPE_BOOL: return "bool";
        case BSON_TYPE_NULL: return "null";
        case BSON_TYPE_INT32: return "int32";
        case BSON_TYPE_INT64: return "int64";
        case BSON_TYPE_BINARY: return "binary";
        case BSON_TYPE_OID: return "objectId";
        case BSON_TYPE_DATE_TIME: return "datetime";
        default: return "bson";
    }
}

}  // namespace varnoth::mongo
