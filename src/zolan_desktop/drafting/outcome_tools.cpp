/*
 * Builds the chart, caption and citation results by fixed rules, with no state kept between calls.
 * For charts, the schema text is parsed, the columns of each usable table are counted by kind, and
 * those counts together with the lower-cased goal pick a chart type. The counts are also written
 * into the reason text, so a reader can check the choice. The caption and citation builders only
 * wrap their arguments in a JSON shape and look nothing up.
 */
#include "drafting/outcome_tools.hpp"

#include "common/error.hpp"
#include "common/text_find.hpp"
#include "common/unicode_text.hpp"
#include "drafting/schema_tables.hpp"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>

namespace varnoth::drafting {
namespace {

// Limits the positions looked at in "tables", not the recommendations made: an entry skipped for
// having no name still uses up one of the eight.
constexpr size_t kMaxTables = 8;

using text::contains_any;

// The keywords are ASCII, so lower-casing ASCII and Latin-1 decides every test as full Unicode
// lower-casing would.
std::string lowered_string(const Json& column, const char* key) {
    auto v = column.find(key);
    return v != column.end() && v->is_string() ? text::to_lower(v->get<std::string>()) : "";
}

std::string column_type(const Json& column) {
    if (!column.is_object()) return "";
    // A present "data_type" decides even when it is not a string.
    if (column.contains("data_type")) return lowered_string(column, "data_type");
    return lowered_string(column, "dataType");
}

struct ColumnCounts {
    size_t time_like = 0;
    size_t numeric_like = 0;
    size_t columns = 0;
};

ColumnCounts count_columns(const Json& table) {
    ColumnCounts counts;
    auto columns = table.find("columns");
    if (columns == table.end() || !columns->is_array()) return counts;
    for (const auto& column : *columns) {
        // Counted before the kind is known, so text columns and even entries that are not objects
        // add to the total that chart_kind compares with 10.
        ++counts.columns;
        const std::string type = column_type(column);
        const std::string name = column.is_object() ? lowered_string(column, "name") : "";
        // The time test comes first and also looks at the name, so a column "event_time" of type
        // "bigint" counts as time-like and not as numeric. A column adds to one of the two counts
        // at most; a "varchar" column called "city" adds to neither.
        if (contains_any(type, {"timestamp", "date", "time"}) || contains_any(name, {"date", "time"}))
            ++counts.time_like;
        else if (contains_any(type, {"int", "float", "double", "decimal", "numeric"}))
            ++counts.numeric_like;
    }
    return counts;
}

// The order of the tests is the priority. With 12 columns, 2 of them numeric and 1 time-like, the
// result is "scatter" because the column count is tested before the line rule; with 10 columns and
// the same counts it is "line". A goal that mentions a map wins whatever the columns are.
std::string chart_kind(const std::string& goal, const ColumnCounts& c) {
    if (contains_any(goal, {"map", "geo"})) return "map";
    if (c.numeric_like >= 2 && (contains_any(goal, {"corr", "scatter"}) || c.columns > 10)) return "scatter";
    if (c.time_like >= 1 && c.numeric_like >= 1) return "line";
    if (c.numeric_like >= 1) return "bar";
    return "table";
}

}  // namespace

Json chart_recommend(std::string_view schema_json, std::string_view goal) {
    const Json schema = parse_schema_with_tables(schema_json);
    // The schema is const, so this lookup cannot insert a missing key: "tables" has to exist
    // already, which the parsing step ensures by throwing otherwise.
    const Json* tables = &schema["tables"];

    const std::string lowered_goal = text::to_lower(goal);
    Json recommendations = Json::array();
    for (size_t i = 0; i < tables->size() && i < kMaxTables; ++i) {
        const Json& table = (*tables)[i];
        if (!table.is_object()) continue;
        auto name = table.find("name");
        if (name == table.end() || !name->is_string() || name->get<std::string>().empty()) continue;
        const ColumnCounts counts = count_columns(table);
        recommendations.push_back({{"table", *name},
                                   {"chartType", chart_kind(lowered_goal, counts)},
                                   {"reason", "heuristic: time_like=" + std::to_string(counts.time_like) +
                                                  ", numeric_like=" + std::to_string(counts.numeric_like) +
                                                  ", columns=" + std::to_string(counts.columns)},
                                   {"score", 0.72}});
    }
    // Reached for an empty list and also when the entries within the limit were all skipped, even
    // if a later one has a name.
    if (recommendations.empty()) throw InvalidInput("no tables to recommend against");
    // The goal is echoed in its original case, and the count covers the whole list: 20 named
    // tables give 8 recommendations and a tableCount of 20.
    return Json{{"recommendations", std::move(recommendations)}, {"goalEcho", goal}, {"tableCount", tables->size()}};
}

Json narrate_caption(std::string_view title, std::string_view evidence_hint) {
    Json sentences = Json::array();
    sentences.push_back({{"text", std::string(title) + " frames the curated metrics for this workspace."},
                         {"evidenceIds", Json::array({"evidence:schema_context"})}});
    sentences.push_back({{"text", "Figures inherit dialect and guardrails from the active connection."},
                         {"evidenceIds", Json::array({"evidence:sql_guardrails"})}});
    return Json{{"title", title}, {"sentences", std::move(sentences)}, {"evidenceHint", evidence_hint}};
}

Json citation_bind_rows(std::vector<Json> rows) {
    Json bindings = Json::array();
    // The vector was taken by value, so its elements can be moved out without touching the
    // caller's data.
    for (auto& row : rows) bindings.push_back(std::move(row));
    return Json{{"bindings", std::move(bindings)}};
}

}  // namespace varnoth::drafting
