/*
 * Builds a dashboard document with a single bar chart widget that samples the first table of the
 * given schema. The goal, cut to 120 characters, serves as the dashboard name and begins the
 * widget title; the layout values are constants.
 */
#include "drafting/dashboard_draft.hpp"

#include "common/error.hpp"
#include "common/time.hpp"
#include "common/unicode_text.hpp"
#include "drafting/schema_tables.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace varnoth::drafting {
namespace {

// A table without a usable name is drafted over "dataset", for the person to rename.
std::string table_reference(const Json& first_table, sql::Dialect dialect) {
    // A missing, non-string or empty name keeps this fallback, which is quoted for the dialect
    // like a real name.
    std::string name = "dataset";
    if (first_table.is_object())
        if (auto n = first_table.find("name"); n != first_table.end() && n->is_string() && !n->get_ref<const std::string&>().empty())
            name = n->get<std::string>();
    return sql::quote_table_name(dialect, name);
}

}  // namespace

Json dashboard_draft(std::string_view schema_json, std::string_view goal, sql::Dialect dialect) {
    const Json schema = parse_schema_with_tables(schema_json);
    // Const operator[] cannot add a missing key, so this relies on parse_schema_with_tables having
    // ensured that "tables" exists.
    const Json* tables = &schema["tables"];
    // Must come before front() below, which is undefined on an empty array.
    if (tables->empty()) throw InvalidInput("schema_json tables array is empty");

    const std::string short_goal = text::first_chars(goal, 120);
    Json widget = {{"id", "draft_widget_1"},
                   {"title", short_goal + " — sample"},
                   {"sql", "SELECT * FROM " + table_reference(tables->front(), dialect) + " LIMIT 100"},
                   {"chartType", "bar"}};
    // Braced pairs that start with a string become JSON objects here; Json::array keeps "widgets"
    // a list although it holds one element.
    return Json{{"version", 2},
                {"meta",
                 {{"name", short_goal},
                  {"description", "Deterministic scaffold from dashboard.draft (Phase 4)."},
                  {"createdAt", time::now_rfc3339()}}},
                {"ui",
                 {{"themeMode", "light"},
                  {"palette", "default"},
                  {"adaptiveMode", "off"},
                  {"layout",
                   {{"columns", 12},
                    {"gap", 12},
                    {"cardRadius", 10},
                    {"shadowIntensity", 1},
                    {"headerDensity", "compact"}}}}},
                {"widgets", Json::array({widget})}};
}

}  // namespace varnoth::drafting
