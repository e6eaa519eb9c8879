/*
 * Turns a stored data profile into a ranked list of suggested analyses and renders it as JSON. The
 * profile text is decoded into small table and column records, each table yields a row-count
 * candidate plus a trend and a breakdown where suitable columns exist, and the pooled list is
 * sorted, capped and time-stamped. The entry point that takes a knowledge base wraps this step: it
 * finds the profile by schema signature, so one must have been stored first, and saves the
 * finished text under the same signature. Table and column names travel as plain text; no SQL is
 * built or run here.
 */
#include "analytics/insight_catalog.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/time.hpp"
#include "common/unicode_text.hpp"
#include "memory/insight_catalog_store.hpp"
#include "memory/workspace_docs_store.hpp"
#include "nl2sql/schema_signature.hpp"
#include "quality/sampling_profiler.hpp"
#include "query_engine/record_reading.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace varnoth::analytics {

namespace {

constexpr std::size_t kMaxCandidates = 48;
// Both bounds are inclusive: 2 and 25 distinct values qualify, 1 and 26 do not. A column with a
// single value would give a breakdown with nothing to compare.
constexpr uint64_t kMinDimensionValues = 2;
constexpr uint64_t kMaxDimensionValues = 25;

// `first_time_column` stays empty when the profile lists no time columns, and that alone
// suppresses the table's trend.
struct ProfiledTable {
    std::string name;
    std::vector<ProfiledColumn> columns;
    std::optional<std::string> first_time_column;
};

// The comparison is exact and case-sensitive, so "Metric" is not "metric".
bool has_hint(const ProfiledColumn& column, std::string_view hint) {
    return std::find(column.role_hints.begin(), column.role_hints.end(), hint) != column.role_hints.end();
}

// Matches "ID" and "customer_id", but not "paid" or "customerid": without the underscore the
// suffix does not count.
bool id_like(std::string_view name) {
    const std::string lowered = text::to_lower(name);
    return lowered == "id" || lowered.ends_with("_id");
}

// The first match in profile order wins, not the one with the fewest values. A column without a
// distinct estimate is passed over, since its cardinality cannot be judged.
std::optional<std::string> dimension_of(const std::vector<ProfiledColumn>& columns) {
    for (const auto& c : columns)
        if (!has_hint(c, "metric") && !has_hint(c, "timestamp") && c.distinct_estimate &&
            *c.distinct_estimate >= kMinDimensionValues && *c.distinct_estimate <= kMaxDimensionValues)
            return c.name;
    return std::nullopt;
}

// ---- Reading the stored profile: only the fields the catalog uses, in the decoder's words.

template <class T, class Read>
std::vector<T> read_each(const Json& v, Read read) {
    // Elements keep their order, and an exception from `read` abandons the whole list, so no
    // partly read list reaches the caller.
    if (!v.is_array()) record_reading::invalid_type(v, "a sequence");
    std::vector<T> out;
    for (const auto& item : v) out.push_back(read(item));
    return out;
}

ProfiledColumn read_column(const Json& v) {
    // The callback receives a field's position in this name list, so the order here and the index
    // tests below must change together: 0 is the name, 2 the role hints, and what remains is the
    // distinct estimate.
    static const record_reading::RecordShape shape{
        "ColumnProfile", {"name", "distinct_estimate", "role_hints"}, {true, false, false}};
    ProfiledColumn column;
    record_reading::read_record(v, shape, [&](std::size_t field, const Json& value) {
        if (field == 0) column.name = record_reading::read_string(value);
        else if (field == 2) column.role_hints = record_reading::read_string_list(value);
        else column.distinct_estimate = record_reading::read_optional_u64(value);
    });
    return column;
}

std::string read_time_column(const Json& v) {
    static const record_reading::RecordShape shape{"TimeColumnProfile", {"column"}, {true}};
    std::string column;
    record_reading::read_record(v, shape, [&](std::size_t, const Json& value) { column = record_reading::read_string(value); });
    return column;
}

ProfiledTable read_table(const Json& v) {
    static const record_reading::RecordShape shape{
        "TableProfile", {"name", "time_columns", "columns"}, {true, true, true}};
    ProfiledTable table;
    record_reading::read_record(v, shape, [&](std::size_t field, const Json& value) {
        if (field == 0) {
            table.name = record_reading::read_string(value);
        } else if (field == 1) {
            // Every entry is decoded although only the first is kept, so a malformed later entry
            // still fails the profile.
            const auto times = read_each<std::string>(value, read_time_column);
            if (!times.empty()) table.first_time_column = times.front();
        } else {
            table.columns = read_each<ProfiledColumn>(value, read_column);
        }
    });
    return table;
}

std::vector<ProfiledTable> read_profile_tables(const std::string& profile_json) {
    const Json doc = parse_json_text(profile_json);
    static const record_reading::RecordShape shape{"DataProfile", {"tables"}, {true}};
    std::vector<ProfiledTable> tables;
    record_reading::read_record(doc, shape, [&](std::size_t, const Json& value) {
        tables = read_each<ProfiledTable>(value, read_table);
    });
    return tables;
}

// ---- The three kinds of candidate

InsightCandidate kpi(const std::string& table) {
    // The braces fill `InsightCandidate` by position, here and in the two builders below.
    // Reordering that struct's string fields would still compile and silently swap their texts.
    // The id is made only of the kind and the names, so it stays the same from one build to the
    // next.
    return {"kpi_count_rows__" + table,
            "Rows in " + table,
            "How many records exist in " + table,
            "Basic volume KPI; sanity check and baseline for trends.",
            "kpi_count_rows",
            {{"table", table}},
            {"big-number"},
            {"none", std::nullopt, "metric", "count", "count"},
            0.8,
            {"Does not require join inference."},
            {}};
}

// Callers must have both a time column and a metric; neither is checked here, and an empty string
// would go straight into the id and titles.
InsightCandidate trend(const std::string& table, const std::string& time, const std::string& metric) {
    return {"trend__" + table + "__" + time + "__" + metric,
            metric + " over time",
            "Trend of " + metric + " by time",
            "Shows direction, seasonality, and recent change; good default story anchor.",
            "trend_time_metric",
            {{"table", table}, {"time_col", time}, {"metric_col", metric}},
            {"time-series-line", "time-series-area", "bar"},
            {"time", time, "metric", metric, "sum"},
            0.7,
            {"Detected time-like column in sampled data.", "Detected numeric metric candidate."},
            {}};
}

// The dimension serves as binding, x axis and drilldown target: for "region" the drilldown is
// labelled "Filter to a specific region" and points at "region".
InsightCandidate breakdown(const std::string& table, const std::string& dimension, const std::string& metric) {
    return {"topcats__" + table + "__" + dimension + "__" + metric,
            metric + " by " + dimension,
            "Breakdown of " + metric + " by " + dimension,
            "Shows mix/concentration and the biggest drivers.",
            "breakdown_dim_metric",
            {{"table", table}, {"dim_col", dimension}, {"metric_col", metric}},
            {"bar", "pie", "doughnut", "area", "table"},
            {"category", dimension, "metric", metric, "sum"},
            0.65,
            {"Low-cardinality dimension candidate detected."},
            {{"Filter to a specific " + dimension, dimension}}};
}

// Lower ranks are listed first. The strings must equal the template ids set by the three builders;
// an id not named here sorts behind them all.
int template_rank(const std::string& id) {
    if (id == "trend_time_metric") return 0;
    if (id == "breakdown_dim_metric") return 1;
    if (id == "kpi_count_rows") return 2;
    return 3;
}

// An absent value leaves the key out altogether rather than writing null, so readers must test for
// presence.
void put_optional(Json& object, const char* key, const std::optional<std::string>& value) {
    if (value) object[key] = *value;
}

Json candidate_json(const InsightCandidate& c) {
    Json out = Json::object();
    out["id"] = c.id;
    out["title"] = c.title;
    out["what"] = c.what;
    out["why_care"] = c.why_care;
    out["sql_template_id"] = c.sql_template_id;
    Json bindings = Json::object();
    for (const auto& [name, value] : c.bindings) bindings[name] = value;  // std::map: ascending keys
    out["bindings"] = std::move(bindings);
    out["preferred_charts"] = c.preferred_charts;
    Json axis = Json::object();
    axis["x_role"] = c.axis_intent.x_role;
    put_optional(axis, "x_column", c.axis_intent.x_column);
    axis["y_role"] = c.axis_intent.y_role;
    put_optional(axis, "y_column", c.axis_intent.y_column);
    put_optional(axis, "y_agg", c.axis_intent.y_agg);
    out["axis_intent"] = std::move(axis);
    out["confidence"] = Json{{"score", c.score}, {"reasons", c.reasons}};
    Json drilldowns = Json::array();
    for (const auto& [label, column] : c.drilldowns)
        drilldowns.push_back(Json{{"label", label}, {"dimension_column", column}});
    out["drilldowns"] = std::move(drilldowns);
    return out;
}

}  // namespace

// Candidates are written in their stored order, which is how the ranking reaches the reader; the
// array carries no separate rank field.
Json InsightCatalog::to_json() const {
    Json out = Json::object();
    out["schema_signature"] = schema_signature;
    put_optional(out, "engine_kind", engine_kind);
    out["generated_at_iso"] = generated_at_iso;
    Json list = Json::array();
    for (const auto& c : candidates) list.push_back(candidate_json(c));
    out["candidates"] = std::move(list);
    out["notes"] = notes;
    return out;
}

// An identifier is only the fallback. With `order_id` hinted "metric" followed by `amount` hinted
// "currency" the result is `amount`; with `order_id` alone it is `order_id`. No hinted column at
// all gives nullopt, and the table then gets neither trend nor breakdown.
std::optional<std::string> pick_metric_column(const std::vector<ProfiledColumn>& columns) {
    std::optional<std::string> first;
    for (const auto& c : columns) {
        if (!has_hint(c, "metric") && !has_hint(c, "currency") && !has_hint(c, "percentage")) continue;
        if (!id_like(c.name)) return c.name;
        if (!first) first = c.name;
    }
    return first;
}

InsightCatalog build_insight_catalog_from_profile(const std::string& schema_json, const std::string& signature,
                                                  const std::string& profile_json) {
    InsightCatalog catalog;
    catalog.schema_signature = signature;
    catalog.engine_kind = quality::engine_kind_of(schema_json);
    const auto tables = read_profile_tables(profile_json);
    // An empty profile is still a valid catalog: the reader gets this note instead of an
    // exception.
    if (tables.empty()) catalog.notes.push_back("No tables were profiled; insight catalog is empty.");
    for (const auto& table : tables) {
        const auto metric = pick_metric_column(table.columns);
        const auto dimension = dimension_of(table.columns);
        // Needs no particular column, so each profiled table contributes at least this candidate
        // before the cap.
        catalog.candidates.push_back(kpi(table.name));
        if (table.first_time_column && metric) catalog.candidates.push_back(trend(table.name, *table.first_time_column, *metric));
        if (dimension && metric) catalog.candidates.push_back(breakdown(table.name, *dimension, *metric));
    }
    // Template rank decides first and the score only orders candidates of the same template, so
    // breakdowns at 0.65 come before row counts at 0.8. Scores are fixed per template, which makes
    // ties the normal case; the stable sort then keeps the tables in profile order.
    std::stable_sort(catalog.candidates.begin(), catalog.candidates.end(),
                     [](const InsightCandidate& a, const InsightCandidate& b) {
                         const int ra = template_rank(a.sql_template_id), rb = template_rank(b.sql_template_id);
                         return ra != rb ? ra < rb : a.score > b.score;
                     });
    // Must follow the sort, so that the cap drops the lowest ranked entries. With 30 tables giving
    // three candidates each, the 90 shrink to 30 trends and 18 breakdowns, and no row count
    // remains. The size test matters because resize would otherwise pad a short list with empty
    // candidates.
    if (catalog.candidates.size() > kMaxCandidates) catalog.candidates.resize(kMaxCandidates);
    catalog.generated_at_iso = time::now_rfc3339();
    return catalog;
}

// The signature ties the steps together: it selects the profile and labels the stored catalog. The
// text is stored before it is returned, so if storing throws the caller gets no catalog.
std::string build_insight_catalog(const KnowledgeBase& kb, const std::string& schema_json) {
    const std::string signature = schema_signature(schema_json);
    const auto profile = memory::get_data_profile_for_signature(kb, signature);
    if (!profile) throw Error("No data profile found for this schema. Run 'profile_data_source' first.");
    const std::string text = build_insight_catalog_from_profile(schema_json, signature, *profile).to_json().dump(2);
    memory::store_insight_catalog(kb, text, signature);
    return text;
}

}  // namespace varnoth::analytics
