// The forecast of the Ask screen's analysis lanes. The "ml_experimental" lane has no model of its
// own: it runs the deterministic forecaster and says so in the response.
#pragma once
#include "analytics/forecast.hpp"

namespace varnoth::analytics {

struct AdvancedForecastRequest {
    std::string query;  // decoded, then not used
    std::string lane;
    std::vector<std::string> columns;
    std::vector<std::vector<Json>> rows;
    std::optional<uint64_t> horizon;

    static AdvancedForecastRequest from_json(const Json& value);
};

// VARNOTH_ADVANCED_ML is "1", "true", "TRUE", "yes" or "YES", read at each call.
bool advanced_ml_enabled();

// The deterministic forecast labelled as the ARIMA fallback, with a note saying why. A series too
// short to forecast keeps its "insufficient_data" status.
ForecastResponse run_arima_or_fallback(const TimeseriesAnalysisRequest& request);

// Logs the lane, horizon and row count at debug level, then forecasts by lane.
ForecastResponse run_advanced_forecast(const AdvancedForecastRequest& request);

}  // namespace varnoth::analytics
