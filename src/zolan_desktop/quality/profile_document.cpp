/*
 * Turns a data profile into JSON, either as a value tree or as indented text for storage. Both
 * forms share table_json and ColumnProfile::to_json, so a change to a table's keys shows up in
 * each. The text form is put together from a header without tables and separately written tables,
 * and depends on the exact two-space layout of the JSON writer.
 */
#include "quality/profile_document.hpp"

#include <cmath>

namespace varnoth::quality {
namespace {

// Replacing the number here makes the tree itself hold null, so code reading the value form sees
// what the stored text shows.
Json finite_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

template <class T>
void put_optional(Json& object, const char* key, const std::optional<T>& value) {
    if (!value) return;
    // Decided at compile time: only doubles can be non-finite, and integers and strings are stored
    // as they are. An absent value writes no key, whereas a present NaN writes null.
    if constexpr (std::is_same_v<T, double>) object[key] = finite_or_null(*value);
    else object[key] = *value;
}

Json summary_json(const NumericSummary& s) {
    Json out = Json::object();
    put_optional(out, "min", s.min);
    put_optional(out, "max", s.max);
    put_optional(out, "mean", s.mean);
    return out;
}

Json table_json(const TableProfile& t) {
    Json out = Json::object();
    out["name"] = t.name;
    put_optional(out, "row_count_estimate", t.row_count_estimate);
    // Starting from an explicit array keeps an empty list as []; a default Json would be written
    // as null.
    Json times = Json::array();
    for (const TimeColumnProfile& c : t.time_columns) {
        Json item = Json::object();
        item["column"] = c.column;
        put_optional(item, "min", c.min);
        put_optional(item, "max", c.max);
        item["confidence"] = finite_or_null(c.confidence);
        times.push_back(std::move(item));
    }
    out["time_columns"] = std::move(times);
    Json ids = Json::array();
    for (const IdCandidateProfile& c : t.id_candidates) {
        Json item = Json::object();
        item["column"] = c.column;
        put_optional(item, "distinct_estimate", c.distinct_estimate);
        put_optional(item, "null_rate", c.null_rate);
        item["confidence"] = finite_or_null(c.confidence);
        ids.push_back(std::move(item));
    }
    out["id_candidates"] = std::move(ids);
    Json columns = Json::array();
    for (const ColumnProfile& c : t.columns) columns.push_back(c.to_json());
    out["columns"] = std::move(columns);
    return out;
}

}  // namespace

Json ColumnProfile::to_json() const {
    Json out = Json::object();
    out["name"] = name;
    out["data_type"] = data_type;
    out["nullable"] = nullable;
    put_optional(out, "null_rate", null_rate);
    put_optional(out, "distinct_estimate", distinct_estimate);
    // A summary that is present but has none of its three numbers is still written, as an empty
    // object.
    if (numeric_summary) out["numeric_summary"] = summary_json(*numeric_summary);
    Json top = Json::array();
    for (const TopValue& v : top_values) {
        Json item = Json::object();
        item["value"] = v.value;
        put_optional(item, "count_estimate", v.count_estimate);
        top.push_back(std::move(item));
    }
    out["top_values"] = std::move(top);
    out["role_hints"] = role_hints;
    // Begun as an object so that a column without annotations gives {} and not null.
    Json notes = Json::object();
    for (const auto& [key, value] : annotations) notes[key] = value;
    out["annotations"] = std::move(notes);
    return out;
}

Json DataProfile::to_json() const {
    Json out = Json::object();
    out["schema_signature"] = schema_signature;
    put_optional(out, "engine_kind", engine_kind);
    out["generated_at_iso"] = generated_at_iso;
    Json list = Json::array();
    for (const TableProfile& t : tables) list.push_back(table_json(t));
    out["tables"] = std::move(list);
    out["notes"] = notes;
    return out;
}

namespace {

// Sampled text may hold invalid UTF-8; store it lossily rather than fail the profile.
std::string stored_form(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace

// The result has to match what stored_form would give for the full to_json tree, so a change to
// the indentation there must be repeated in the literals here.
std::string DataProfile::to_stored_text() const {
    // Written table by table: the whole profile as one tree is many times the size of its text. A
    // table's own text is indented to its place in the list; text values hold no raw line break,
    // so every line break in it starts a line of the layout.
    const DataProfile header{schema_signature, engine_kind, generated_at_iso, {}, notes};
    // Same fields with the table list left empty, which leaves "tables": [] in the text as the
    // place to fill.
    std::string text = stored_form(header.to_json());
    if (tables.empty()) return text;
    std::string list = "[\n";
    for (size_t i = 0; i < tables.size(); ++i) {
        if (i) list += ",\n";
        list += "    ";
        // Each table is dumped as if it stood at the left margin. Four spaces, two levels deep, go
        // before its first line and after each line break.
        for (char c : stored_form(table_json(tables[i]))) {
            list += c;
            if (c == '\n') list += "    ";
        }
    }
    list += "\n  ]";
    // Matches the layout at indentation two: a line break, two spaces, then the key.
    const std::string empty_list = "\n  \"tables\": []";
    const size_t at = text.find(empty_list);  // the first: no text value holds an unescaped quote
    // Overwrites just the two characters "[]" at the end of the match, keeping the key before them
    // and the comma and notes after them.
    text.replace(at + empty_list.size() - 2, 2, list);
    return text;
}

}  // namespace varnoth::quality
