/*
 * Decodes a lane-tagged forecast request and sends it to the deterministic forecaster, directly or
 * through a wrapper that relabels the result. The wrapper leaves the points and error figures as
 * computed and changes only the model, status, notes and fallback flag.
 */
#include "analytics/advanced_forecast.hpp"

#include "query_engine/record_reading.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <iostream>
#include <string>

namespace varnoth::analytics {

namespace {

constexpr std::size_t kArimaMinRows = 24;

// Counts rows as sent, not usable samples: 30 rows with only two numeric values pass here, yet the
// forecaster still reports too little data.
std::optional<std::string> ineligibility(const TimeseriesAnalysisRequest& request) {
    if (request.rows.size() < kArimaMinRows) return "ARIMA needs at least 24 observations for stable fitting.";
    if (request.columns.size() < 2) return "ARIMA needs a period and numeric target column.";
    return std::nullopt;
}

}  // namespace

AdvancedForecastRequest AdvancedForecastRequest::from_json(const Json& value) {
    static const record_reading::RecordShape shape{
        "AdvancedForecastRequest", {"query", "lane", "columns", "rows", "horizon"}, {true, true, true, true, false}};
    // The series fields read as the forecaster's own request does.
    Json series = Json::object();
    AdvancedForecastRequest request;
    // Fields 0 and 1 are read here. The others are copied under their own names into series, so
    // their decoding rules stay in one place, TimeseriesAnalysisRequest::from_json.
    record_reading::read_record(value, shape, [&](std::size_t field, const Json& v) {
        switch (field) {
            case 0: request.query = record_reading::read_string(v); break;
            case 1: request.lane = record_reading::read_string(v); break;
            default: series[std::string(shape.fields[field])] = v;
        }
    });
    TimeseriesAnalysisRequest parsed = TimeseriesAnalysisRequest::from_json(series);
    request.columns = std::move(parsed.columns);
    request.rows = std::move(parsed.rows);
    request.horizon = parsed.horizon;
    return request;
}

bool advanced_ml_enabled() {
    const char* value = std::getenv("VARNOTH_ADVANCED_ML");
    if (!value) return false;
    const std::string_view text(value);
    // The match is exact, so "True", "on" or a value with a space around it counts as off.
    return text == "1" || text == "true" || text == "TRUE" || text == "yes" || text == "YES";
}

ForecastResponse run_arima_or_fallback(const TimeseriesAnalysisRequest& request) {
    ForecastResponse response = run_timeseries_analysis(request);
    auto& d = response.diagnostics;
    const auto reason = ineligibility(request);
    std::string status;
    // The flag is tested before eligibility, so with the flag off a short series gets the flag
    // note and not the row-count reason.
    if (!advanced_ml_enabled()) {
        d.notes.push_back("Advanced ML feature flag is disabled; using deterministic fallback.");
        status = "fallback_model";
    } else if (reason) {
        d.notes.push_back("ARIMA eligibility failed: " + *reason + "; using deterministic fallback.");
        status = "fallback_model";
    } else {
        d.notes.push_back("ARIMA runtime not wired yet; using ARIMA-compatible fallback trend model.");
        status = "arima_placeholder";
    }
    // A series too short for any forecast stays reported as such, not as a fitted fallback.
    if (d.fit_status != "insufficient_data") d.fit_status = status;
    d.fallback_used = true;
    d.model = ForecastModel::ArimaFallback;
    return response;
}

// The 12 in the log line repeats the forecaster's default for a missing horizon, so the two need
// to change together.
ForecastResponse run_advanced_forecast(const AdvancedForecastRequest& request) {
    // The horizon as asked for, before the forecaster caps or raises it.
    std::cout << "[analytics] lane=" + request.lane + " horizon=" + std::to_string(request.horizon.value_or(12)) +
                     " rows=" + std::to_string(request.rows.size()) + "\n"
              << std::flush;
    // No seasonality hint is passed, so the forecaster picks the season from the sample count.
    TimeseriesAnalysisRequest series{request.columns, request.rows, request.horizon, std::nullopt};
    return request.lane == "ml_experimental" ? run_arima_or_fallback(series) : run_timeseries_analysis(series);
}

}  // namespace varnoth::analytics
