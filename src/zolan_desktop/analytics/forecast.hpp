// Short-horizon forecasting of a query result: four simple candidates scored on a holdout by mean
// absolute error, the winner refitted on the whole series, a residual band around each future
// value. A pure function: every request gives a response, at worst "insufficient_data".
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth::analytics {

struct TimeseriesAnalysisRequest {
    std::vector<std::string> columns;  // only the count matters
    std::vector<std::vector<Json>> rows;  // in series order
    std::optional<uint64_t> horizon;
    std::optional<uint64_t> seasonality_hint;

    // Throws InvalidInput in the decoder's words ("missing field `rows`").
    static TimeseriesAnalysisRequest from_json(const Json& value);
};

enum class ForecastModel { Naive, SeasonalNaive, MovingAverage, LinearTrend, ArimaFallback };

struct ForecastPoint {
    std::string period;
    std::optional<double> actual;
    double forecast = 0;
    double lower = 0;
    double upper = 0;
};

struct ForecastDiagnostics {
    ForecastModel model = ForecastModel::Naive;
    std::string fit_status;
    double confidence_level = 0.95;
    double mae = 0;
    double mape = 0;
    double rmse = 0;
    uint64_t observations = 0;
    uint64_t horizon = 0;
    bool fallback_used = false;
    std::vector<std::string> notes;
};

struct ForecastResponse {
    std::vector<ForecastPoint> points;
    ForecastDiagnostics diagnostics;

    // Non-finite floats are written as null.
    Json to_json() const;
};

// The least-squares line through `values` continued for `steps` positions past their end.
std::vector<double> linear_predict(const std::vector<double>& values, std::size_t steps);

ForecastResponse run_timeseries_analysis(const TimeseriesAnalysisRequest& request);

}  // namespace varnoth::analytics
