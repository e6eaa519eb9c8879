/*
 * Turns a slowly-changing-dimension template into one JSON document with a fixed set of members.
 * Trimmed text that starts with a brace is parsed as JSON; other text is searched with the
 * patterns below for the clauses of a declaration. Both ways fill in defaults, require a known
 * type and at least one business key, and build their result through the same function.
 */
#include "pipeline/scd_templates.hpp"

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "pipeline/json_values.hpp"
#include "pipeline/unicode_regex.hpp"
#include "sql/text_case.hpp"

namespace varnoth::pipeline {
namespace {

const UnicodeRegex kType("(?i)\\btype\\s+(scd1|scd2)\\b");
// KEY or KEYS alone is enough, without BUSINESS. The list may run over several lines, because the
// bracketed class also matches line breaks.
const UnicodeRegex kKey("(?is)\\b(?:business\\s+key|keys?|business\\s+keys?)\\s*\\(([^)]*)\\)");
// TRACK (a), TRACKED COLUMNS (a) and COLUMNS (a) are all read as the tracked list, and the first
// match in the text decides.
const UnicodeRegex kTrack("(?is)\\b(?:track(?:ed)?(?:\\s+columns?)?|columns?)\\s*\\(([^)]*)\\)");
const UnicodeRegex kValidFrom("(?i)\\b(?:valid_from|effective_date_column)\\s+([a-zA-Z_][a-zA-Z0-9_]*)");
const UnicodeRegex kValidTo("(?i)\\b(?:valid_to|expire_date_column)\\s+([a-zA-Z_][a-zA-Z0-9_]*)");
const UnicodeRegex kCurrentFlag("(?i)\\b(?:current_flag|current_flag_column)\\s+([a-zA-Z_][a-zA-Z0-9_]*)");

// The single place that lays out the members, so the JSON and declaration forms cannot drift apart
// in names or version.
Json document(const std::string& type, const Json& keys, const Json& tracked, const Json& from, const Json& to,
              const Json& flag) {
    Json out = Json::object();
    out["version"] = 1;
    out["type"] = type;
    out["business_key_columns"] = keys;
    out["tracked_columns"] = tracked;
    out["effective_date_column"] = from;
    out["expire_date_column"] = to;
    out["current_flag_column"] = flag;
    return out;
}

// String elements trimmed, blanks and non-strings dropped.
Json column_array(const Json* value) {
    Json out = Json::array();
    if (!value || !value->is_array()) return out;
    for (const Json& item : *value) {
        if (!item.is_string()) continue;
        const std::string_view name = text::trim(item.get_ref<const std::string&>());
        if (!name.empty()) out.push_back(std::string(name));
    }
    return out;
}

// A text is kept exactly as written, without the trimming that column lists get; null, a number or
// a missing member gives the fallback.
Json column_or_default(const Json& doc, const char* key, const char* fallback) {
    const Json* value = member(doc, key);
    return value && value->is_string() ? *value : Json(fallback);
}

void strip_both_ends(std::string_view& piece, char quote) {
    while (!piece.empty() && piece.front() == quote) piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == quote) piece.remove_suffix(1);
}

// Comma-separated names; quotes around a name go, blanks inside the quotes stay.
Json column_list(std::string_view captured) {
    Json out = Json::array();
    size_t start = 0;
    // The last piece runs to the end of the text, which puts start one past the size and ends the
    // loop. A list such as `id`, "name", gives id and name, and the empty piece after the last
    // comma is dropped.
    while (start <= captured.size()) {
        size_t comma = captured.find(',', start);
        if (comma == std::string_view::npos) comma = captured.size();
        std::string_view piece = text::trim(captured.substr(start, comma - start));
        // One kind of quote is removed after the other, so a name in single quotes inside double
        // quotes loses both pairs.
        for (char quote : {'"', '`', '\''}) strip_both_ends(piece, quote);
        if (!piece.empty()) out.push_back(std::string(piece));
        start = comma + 1;
    }
    return out;
}

Json captured_or_default(const UnicodeRegex& regex, std::string_view text, const char* fallback) {
    const auto found = regex.first_capture(text);
    return found ? Json(std::string(*found)) : Json(fallback);
}

Json normalized_from_text(std::string_view text) {
    const auto type_match = kType.first_capture(text);
    const std::string type = type_match ? sql::lower_unicode(*type_match) : "scd2";
    // Unicode case folding lets a long s (U+017F) match the pattern's s.
    if (type != "scd1" && type != "scd2") throw InvalidInput("SCD type must be SCD1 or SCD2");
    const auto keys_match = kKey.first_capture(text);
    const Json keys = keys_match ? column_list(*keys_match) : Json::array();
    // A list without names, such as KEY ( , ), is refused just like a missing clause.
    if (keys.empty()) throw InvalidInput("SCD SQL must declare business keys, e.g. BUSINESS KEY (customer_id)");
    const auto tracked_match = kTrack.first_capture(text);
    Json out = document(type, keys, tracked_match ? column_list(*tracked_match) : Json::array(),
                        captured_or_default(kValidFrom, text, "valid_from"),
                        captured_or_default(kValidTo, text, "valid_to"),
                        captured_or_default(kCurrentFlag, text, "is_current"));
    // The patterns pick out only a few clauses; keeping the trimmed text preserves whatever else
    // the declaration says.
    out["source_sql"] = std::string(text);
    return out;
}

}  // namespace

Json normalize_scd_template_from_json(std::string_view text) {
    const Json doc = parse_json(text, "invalid SCD template JSON: ");
    const Json* type_value = member(doc, "type");
    // A missing or non-text type means scd2, but a text naming anything else is refused below
    // instead of falling back.
    const std::string type = type_value && type_value->is_string()
                                 ? sql::lower_unicode(type_value->get_ref<const std::string&>())
                                 : std::string("scd2");
    if (type != "scd1" && type != "scd2") throw InvalidInput("SCD type must be scd1 or scd2");
    // Blank and non-text elements are already gone here, so an array of nothing but those counts
    // as having no keys.
    Json keys = column_array(member(doc, "business_key_columns"));
    if (keys.empty()) throw InvalidInput("SCD template requires business_key_columns");
    return document(type, keys, column_array(member(doc, "tracked_columns")),
                    column_or_default(doc, "effective_date_column", "valid_from"),
                    column_or_default(doc, "expire_date_column", "valid_to"),
                    column_or_default(doc, "current_flag_column", "is_current"));
}

std::string normalize_scd_template_payload(std::string_view payload) {
    const std::string_view text = text::trim(payload);
    if (text.empty()) throw InvalidInput("SCD template payload cannot be empty");
    const Json doc = text.front() == '{' ? normalize_scd_template_from_json(text) : normalized_from_text(text);
    try {
        // The declaration form copies its input without parsing it as JSON, so bytes that are not
        // UTF-8 can first surface here: dump throws on them by default. The catch turns that into
        // the same exception type as the other refusals.
        return doc.dump(2);
    } catch (const Json::type_error& e) {  // text that is not UTF-8
        throw InvalidInput(std::string("failed to serialize normalized SCD template: ") + e.what());
    }
}

}  // namespace varnoth::pipeline
