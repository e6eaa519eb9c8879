/*
 * Sorts a question into an analysis lane by matching phrases, and lets a chosen mode override the
 * result. The classifier normalizes the question once, gives questions about the data model the
 * conversational lane at once, and otherwise weighs groups of phrases together with whether the
 * schema has temporal columns. Applying a mode takes a finished plan and forces its lane and
 * decomposition, so it has to come after classification. The reasons gathered on the way stay in
 * the plan and go out with its JSON form.
 */
#include "agentic/analysis_plan.hpp"

#include "common/ascii_case.hpp"
#include "common/json_describe.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <initializer_list>
#include <regex>

namespace varnoth {

namespace {

bool has(const std::string& text, std::string_view phrase) { return text.find(phrase) != std::string::npos; }

// Phrases match as substrings, not whole words: "predict" also matches inside "predictive", and
// the trailing space in entries such as "top " or "next " is part of the match. Where a whole word
// is wanted, the callers use contains_word instead.
bool has_any(const std::string& text, std::initializer_list<std::string_view> phrases) {
    return std::any_of(phrases.begin(), phrases.end(), [&](std::string_view p) { return has(text, p); });
}

// A metadata phrase alone is not enough: any wording that asks for figures, or "compare", vetoes
// it. "describe the table" passes, while "describe the table and show me the top 5" goes on to the
// data lanes.
bool descriptive(const std::string& t) {
    static const std::initializer_list<std::string_view> metadata = {
        "what is this dataset", "what is this data", "what is this table", "what is this database",
        "what does this dataset", "what does this table", "what does this database", "what is the dataset",
        "what is the schema", "tell me about this", "tell me about the schema", "tell me about the data",
        "describe this", "describe the schema", "describe the table", "describe the data", "describe this data",
        "overview of this", "overview of the schema", "overview of the data", "summarize this dataset",
        "summarize the schema", "summarize this data", "explain this data", "explain the schema",
        "explain the table", "what tables are there", "what tables exist", "what tables do you", "list the tables",
        "list tables", "list all tables", "what columns", "what fields", "what are the columns",
        "what are the fields", "what are the tables", "what does the schema", "schema overview",
        "what kind of data", "what type of data", "whats in this", "what is in this", "about this dataset",
        "about this data", "about the schema"};
    static const std::initializer_list<std::string_view> sql_intent = {
        "show me", "show the", "give me", "calculate", "how many", "how much", "count the", "count of", "sum of",
        "total ", "average ", "top ", "highest", "lowest", "most ", "least ", "filter", "group by", "order by"};
    return has_any(t, metadata) && !has_any(t, sql_intent) && !has(t, "compare");
}

// The first match decides, and the unit is not converted: "next 6 months" and "next 6 weeks" both
// give 6. The result is held to 1..52, so "next 90 days" gives 52 and "for 0 days" gives 1. A
// three-digit number such as "next 100 days" fails the word boundary after two digits and falls
// back to 12, as does a question without a number.
uint64_t horizon_of(const std::string& t) {
    static const std::regex pattern(R"(\b(?:next|for|over)\s+(\d{1,2})\s*(?:day|week|month|quarter|year)?s?\b)");
    std::smatch m;
    if (!std::regex_search(t, m, pattern)) return 12;
    return std::clamp<uint64_t>(std::stoull(m[1].str()), 1, 52);
}

}  // namespace

Json AnalysisExecutionPlan::to_json() const {
    Json tools = Json::array();
    for (const auto& t : planned_tools) {
        Json call = Json::object();
        call["tool"] = t.tool;
        call["rationale"] = t.rationale;
        call["input_overrides"] = t.input_overrides;
        tools.push_back(std::move(call));
    }
    Json j = Json::object();
    j["lane"] = lane;
    j["primary_reason"] = primary_reason;
    j["reasons"] = reasons;
    j["recommended_horizon"] = recommended_horizon;
    j["should_decompose"] = should_decompose;
    j["planned_tools"] = std::move(tools);
    j["subagent_goals"] = subagent_goals;
    j["director_reasoning"] = director_reasoning;
    return j;
}

// Empty stands for every failure alike: text that does not parse, a schema that is not an object,
// and a kind that is absent or not a string. A kind that is found comes back in lower case, so
// compare it with lower-case names.
std::string schema_engine_kind(std::string_view schema_json) {
    Json schema = parse_json_or_discarded(schema_json);
    if (schema.is_discarded() || !schema.is_object()) return "";
    auto kind = schema.find("engine_kind");
    return kind != schema.end() && kind->is_string() ? text::ascii_lower(kind->get<std::string>()) : "";
}

AnalysisExecutionPlan classify_analysis_lane(std::string_view question, std::string_view schema_json) {
    const std::string t = normalize_query_text(question);
    AnalysisExecutionPlan plan;
    // This test has to come first, since a conversational plan skips everything below. Its
    // horizon, decomposition flag and planned tools keep the values a new plan starts with.
    if (descriptive(t)) {
        plan.lane = "conversational";
        plan.primary_reason = "Descriptive question about the data model \u2014 answering with prose.";
        plan.reasons = {"Detected schema/metadata question without SQL data intent."};
        return plan;
    }
    const bool ml = has_any(t, {"arima", "sarima", "prophet", "lstm", "neural network", "xgboost", "gradient boosting",
                                "random forest", "machine learning", "ml model", "train model"});
    const bool forecast_words = has_any(t, {"forecast", "projection", "predict", "predictive", "future trend",
                                            "trend forward", "next ", "next quarter", "next month", "next week", "horizon"});
    const bool stats = has_any(t, {"anomaly", "seasonality", "seasonal", "correlation", "outlier", "variance",
                                   "volatility", "residual", "decomposition", "decomposed", "decompose", "stl",
                                   "root cause", "investigate"});
    // A business metric counts as a time question only when the schema has temporal columns.
    // Without them the next two cues are both false, so "monthly revenue" ends in sql_bi rather
    // than timeseries_stats.
    const bool metric_context =
        schema_has_temporal_columns(schema_json) &&
        (has_any(t, {"revenue", "sales", "orders", "churn", "retention", "cost", "spend", "conversion"}) ||
         has(t, "users"));
    // This catches forecasts worded without a plain forecasting term, such as "revenue outlook".
    // The word "trend" counts here as well as in the breakdown cue, and this one is tested first,
    // so "sales trend by month" on a temporal schema becomes a forecast.
    const bool forecast_cue =
        metric_context &&
        (has_any(t, {"next", "future", "projection", "forecast", "upcoming", "outlook", "forward looking",
                     "looking forward", "future outlook", "run rate", "runrate", "next quarter", "next month",
                     "next week", "next year"}) ||
         contains_word(t, "trend"));
    const bool breakdown =
        metric_context &&
        (has_any(t, {"over time", "time series", "timeseries", "by month", "by week", "by day", "by quarter", "monthly",
                     "weekly", "daily", "quarterly", "yearly", "annual", "yoy", "year over year", "mom", "qoq",
                     "rolling", "moving average", "moving avg", "trailing", "growth", "momentum", "historic",
                     "historical", "past year", "last year", "last 12", "past 12", "period over", "versus last",
                     "vs last", "compare to"}) ||
         contains_word(t, "trend"));

    // The order of the branches is the priority when several groups match: "forecast sales with
    // xgboost" is ml_experimental, and "forecast seasonal sales" is forecast although "seasonal"
    // is a statistics word. Moving a branch changes the lane of such mixed questions.
    if (ml) {
        plan.lane = "ml_experimental";
        plan.reasons.push_back("Detected explicit ML/ARIMA-style modeling language.");
    } else if (forecast_words) {
        plan.lane = "forecast";
        plan.reasons.push_back("Detected forecasting language in user prompt.");
    } else if (forecast_cue) {
        plan.lane = "forecast";
        plan.reasons.push_back("Detected temporal + metric cues indicating forecast intent.");
    } else if (stats) {
        plan.lane = "timeseries_stats";
        plan.reasons.push_back("Detected statistical/time-series analysis language.");
    } else if (breakdown) {
        plan.lane = "timeseries_stats";
        plan.reasons.push_back(
            "Detected time-based metric breakdown with temporal schema; using time-series analytics lane.");
    } else {
        plan.lane = "sql_bi";
    }
    plan.recommended_horizon = horizon_of(t);
    // Connector caveats are added for the analytical lanes alone. They come after the lane's own
    // reason, which keeps that reason first and so makes it the primary one below.
    if (plan.lane != "sql_bi") {
        const std::string note = text::ascii_lower(engine_dialect_note(schema_json));
        if (has(note, "mongodb")) plan.reasons.push_back("MongoDB connector has limited SQL subset; fallback may apply.");
        if (has(note, "rest json snapshot"))
            plan.reasons.push_back(
                "REST JSON connector serves a fixed snapshot until reconnect; time-sensitive questions may be stale.");
    }
    if (plan.reasons.empty()) plan.reasons.push_back("Defaulting to SQL-first BI lane.");
    // Decomposition is decided apart from the lane: "step by step revenue by region" stays in
    // sql_bi but is still decomposed.
    plan.should_decompose =
        has_any(t, {"root cause", "decompose", "decomposition", "decomposed", "step by step", "investigate"});
    plan.primary_reason = plan.reasons.front();
    for (const auto& r : plan.reasons)
        if (!has(r, "Defaulting to SQL-first BI lane")) {
            plan.primary_reason = r;
            break;
        }
    return plan;
}

// A forced mode replaces the primary reason but appends to the list, so what the classifier found
// remains readable. The horizon is left as classified, and a conversational plan is overridden
// like any other; Auto returns the plan untouched.
AnalysisExecutionPlan apply_analysis_mode_to_plan(AnalysisExecutionPlan plan, AnalysisMode mode) {
    switch (mode) {
        case AnalysisMode::Auto:
            break;
        case AnalysisMode::BasicSql:
            plan.lane = "sql_bi";
            plan.should_decompose = false;
            plan.primary_reason = "User selected Basic SQL mode.";
            plan.reasons.push_back("Forced SQL BI lane for basic mode.");
            break;
        case AnalysisMode::AdvancedSql:
            plan.lane = "sql_bi";
            plan.should_decompose = true;
            plan.primary_reason = "User selected Advanced SQL mode.";
            plan.reasons.push_back("Forced SQL BI lane with decomposition for advanced analytics.");
            break;
        case AnalysisMode::MlAnalytics:
            // A forecast is already an advanced lane and is kept, with its meaning intact; every
            // other lane, sql_bi included, becomes ml_experimental.
            if (plan.lane != "forecast") plan.lane = "ml_experimental";
            plan.should_decompose = true;
            plan.primary_reason = "User selected ML Analytics mode.";
            plan.reasons.push_back("Forced advanced forecasting/ML lane with decomposition.");
            break;
    }
    return plan;
}

}  // namespace varnoth
