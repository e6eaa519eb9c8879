/*
 * Forecasts a labelled numeric series by trying four simple models on its most recent samples and
 * keeping the one with the smallest mean absolute error. Rows are first reduced to usable samples;
 * the winner is then rerun on the whole series for the future points. The holdout residuals feed
 * both the band width and the error figures, so those describe the test stretch and not the
 * future. Nothing is sorted, so rows must arrive in time order.
 */
#include "analytics/forecast.hpp"

#include "common/error.hpp"
#include "quality/sampling_profiler.hpp"
#include "query_engine/record_reading.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace varnoth::analytics {

namespace {

// Below this a divisor counts as zero, both in the slope of the trend line and in the percentage
// error.
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr uint64_t kDefaultHorizon = 12;
constexpr uint64_t kMaxHorizon = 52;
constexpr std::size_t kScanRows = 5;
constexpr std::size_t kMovingWindow = 6;
constexpr double kBandZ = 1.96;

// Numbers and text that parses as a number count; booleans, nulls, arrays and objects do not.
std::optional<double> numeric_cell(const Json& cell) {
    if (cell.is_number()) return cell.get<double>();
    if (cell.is_string()) return quality::parse_number_text(cell.get_ref<const std::string&>());
    return std::nullopt;
}

// Column 0 is the period label, so the search starts at 1 and takes the first column with at least
// two numeric cells in the first five rows. With period, region and sales, a textual region scores
// 0 and sales is chosen. Falling back to 1 is valid only because samples_of has already required
// two columns.
std::size_t value_column(const TimeseriesAnalysisRequest& request) {
    for (std::size_t column = 1; column < request.columns.size(); ++column) {
        int numeric = 0;
        for (std::size_t r = 0; r < std::min(kScanRows, request.rows.size()); ++r)
            if (column < request.rows[r].size() && numeric_cell(request.rows[r][column])) ++numeric;
        if (numeric >= 2) return column;
    }
    return 1;
}

struct Sample {
    std::string label;
    double value;
};

// Rows that are too short or have no numeric value are dropped, and the rest close up: the models
// see positions 0, 1, 2 and so on, whatever gap the labels show. A label that is not text is kept
// as its JSON form, so 2024 becomes "2024".
std::vector<Sample> samples_of(const TimeseriesAnalysisRequest& request) {
    std::vector<Sample> samples;
    if (request.columns.size() < 2) return samples;
    const std::size_t column = value_column(request);
    for (const auto& row : request.rows) {
        if (row.empty() || column >= row.size()) continue;
        const auto value = numeric_cell(row[column]);
        if (!value) continue;
        samples.push_back({row[0].is_string() ? row[0].get<std::string>() : row[0].dump(), *value});
    }
    return samples;
}

// Absent gives 12, 0 is raised to 1 and 80 is cut to 52, so at least one future point is produced.
uint64_t resolved_horizon(std::optional<uint64_t> horizon) {
    return horizon ? std::clamp<uint64_t>(*horizon, 1, kMaxHorizon) : kDefaultHorizon;
}

double mean(const double* first, std::size_t count) {
    return count == 0 ? 0.0 : std::accumulate(first, first + count, 0.0) / static_cast<double>(count);
}

// A series shorter than the window is averaged whole: four values with a window of six give the
// mean of all four.
double mean_of_last(const std::vector<double>& values, std::size_t window) {
    const std::size_t count = std::min(window, values.size());
    return mean(values.data() + values.size() - count, count);
}

// The candidate's values for `steps` positions after `fit`; `fallback_last` stands in for the last
// value when `fit` is empty (the holdout of a three-sample series).
std::vector<double> predict(ForecastModel model, const std::vector<double>& fit, std::size_t steps,
                            std::size_t season, double fallback_last) {
    const std::size_t m = fit.size();
    // Only the models that repeat the last value use the fallback. On an empty fit the moving
    // average and the linear trend both give 0.
    const double last = m ? fit.back() : fallback_last;
    switch (model) {
        case ForecastModel::SeasonalNaive:
            if (season >= 2 && m >= season) {
                std::vector<double> out(steps);
                // Repeats the last full season. With 10 values and a season of 7, the outputs
                // start at index 3, reach 9 at k = 6 and return to 3 at k = 7. A fit shorter than
                // one season repeats its last value instead.
                for (std::size_t k = 0; k < steps; ++k) out[k] = fit[m - season + k % season];
                return out;
            }
            return std::vector<double>(steps, last);
        case ForecastModel::MovingAverage: return std::vector<double>(steps, mean_of_last(fit, kMovingWindow));
        case ForecastModel::LinearTrend: return linear_predict(fit, steps);
        default: return std::vector<double>(steps, last);
    }
}

// The response has no points, but it carries the usable sample count and the resolved horizon, so
// a caller can tell why it is empty.
ForecastResponse insufficient(uint64_t observations, uint64_t horizon) {
    ForecastResponse response;
    response.diagnostics.fit_status = "insufficient_data";
    response.diagnostics.observations = observations;
    response.diagnostics.horizon = horizon;
    response.diagnostics.fallback_used = true;
    response.diagnostics.notes = {"Need at least 3 observations for stable forecasting."};
    return response;
}

const char* model_name(ForecastModel model) {
    switch (model) {
        case ForecastModel::Naive: return "Naive";
        case ForecastModel::SeasonalNaive: return "SeasonalNaive";
        case ForecastModel::MovingAverage: return "MovingAverage";
        case ForecastModel::LinearTrend: return "LinearTrend";
        case ForecastModel::ArimaFallback: return "ArimaFallback";
    }
    return "Naive";
}

// JSON has no NaN or infinity, so such values are sent as null.
Json number_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

}  // namespace

TimeseriesAnalysisRequest TimeseriesAnalysisRequest::from_json(const Json& value) {
    static const record_reading::RecordShape shape{
        "TimeseriesAnalysisRequest", {"columns", "rows", "horizon", "seasonality_hint"}, {true, true, false, false}};
    TimeseriesAnalysisRequest request;
    record_reading::read_record(value, shape, [&](std::size_t field, const Json& v) {
        switch (field) {
            case 0: request.columns = record_reading::read_string_list(v); break;
            case 1: request.rows = record_reading::read_rows(v); break;
            case 2: request.horizon = record_reading::read_optional_u64(v); break;
            default: request.seasonality_hint = record_reading::read_optional_u64(v);
        }
    });
    return request;
}

Json ForecastResponse::to_json() const {
    Json points_json = Json::array();
    for (const auto& p : points) {
        Json point = Json::object();
        point["period"] = p.period;
        // A null here marks a future point; historical points carry their value.
        point["actual"] = p.actual ? number_or_null(*p.actual) : Json(nullptr);
        point["forecast"] = number_or_null(p.forecast);
        point["lower"] = number_or_null(p.lower);
        point["upper"] = number_or_null(p.upper);
        points_json.push_back(std::move(point));
    }
    const auto& d = diagnostics;
    Json diag = Json::object();
    diag["model"] = model_name(d.model);
    diag["fit_status"] = d.fit_status;
    diag["confidence_level"] = d.confidence_level;
    diag["mae"] = number_or_null(d.mae);
    diag["mape"] = number_or_null(d.mape);
    diag["rmse"] = number_or_null(d.rmse);
    diag["observations"] = d.observations;
    diag["horizon"] = d.horizon;
    diag["fallback_used"] = d.fallback_used;
    diag["notes"] = d.notes;
    Json out = Json::object();
    out["points"] = std::move(points_json);
    out["diagnostics"] = std::move(diag);
    return out;
}

// Ordinary least squares over the positions 0 to m-1, extended to m and beyond. For {2, 4, 6} the
// means are 1 and 4, sxy is 4 and sxx is 2, so slope and intercept are both 2 and the next two
// values are 8 and 10.
std::vector<double> linear_predict(const std::vector<double>& values, std::size_t steps) {
    const std::size_t m = values.size();
    if (m == 0) return std::vector<double>(steps, 0.0);
    const double x_mean = static_cast<double>(m - 1) * 0.5;
    const double y_mean = mean(values.data(), m);
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const double dx = static_cast<double>(i) - x_mean;
        sxy += dx * (values[i] - y_mean);
        sxx += dx * dx;
    }
    // A single value has no spread in x; slope 0 then makes the line repeat that value instead of
    // dividing by zero.
    const double slope = std::fabs(sxx) < kEpsilon ? 0.0 : sxy / sxx;
    const double intercept = y_mean - slope * x_mean;
    std::vector<double> out(steps);
    for (std::size_t k = 0; k < steps; ++k) out[k] = slope * static_cast<double>(m + k) + intercept;
    return out;
}

ForecastResponse run_timeseries_analysis(const TimeseriesAnalysisRequest& request) {
    const std::vector<Sample> samples = samples_of(request);
    const std::size_t n = samples.size();
    const uint64_t horizon = resolved_horizon(request.horizon);
    if (n < 3) return insufficient(n, horizon);

    std::vector<double> values;
    for (const auto& s : samples) values.push_back(s.value);
    // A fifth of the samples, held between 3 and 12: 30 samples test on 6 and 100 test on 12.
    // Three samples leave the training part empty. Since n is at least 3 here, the test part has
    // at least three values and the divisions by t are defined.
    const std::size_t holdout = std::clamp<std::size_t>(n / 5, 3, 12);
    const std::vector<double> training(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n > holdout ? n - holdout : 0));
    const std::vector<double> test(values.begin() + static_cast<std::ptrdiff_t>(training.size()), values.end());
    const std::size_t t = test.size();
    // A hint of 0 or 1 is ignored. Otherwise the season follows the full sample count, so 30
    // samples use 7 and 60 use 12.
    const std::size_t season = request.seasonality_hint && *request.seasonality_hint >= 2 ? *request.seasonality_hint
                               : n >= 52                                              ? 12
                               : n >= 21                                              ? 7
                                                                                      : 1;

    ForecastModel chosen = ForecastModel::Naive;
    std::vector<double> chosen_predictions;
    double best = std::numeric_limits<double>::max();
    // The order matters: the comparison is strict, so a tie goes to the earlier and simpler model.
    // A constant series stays with Naive.
    for (const auto model : {ForecastModel::Naive, ForecastModel::SeasonalNaive, ForecastModel::MovingAverage,
                             ForecastModel::LinearTrend}) {
        std::vector<double> predicted = predict(model, training, t, season, values.back());
        double total = 0;
        for (std::size_t k = 0; k < t; ++k) total += std::fabs(test[k] - predicted[k]);
        const double mae = total / static_cast<double>(t);
        // A NaN or infinite error does not pass the comparison below. This copy guarantees t
        // predictions even if no candidate passes, which the residual loop needs for its indexing.
        if (chosen_predictions.empty()) chosen_predictions = predicted;  // Naive, until one beats it
        if (mae < best) {
            best = mae;
            chosen = model;
            chosen_predictions = std::move(predicted);
        }
    }

    std::vector<double> residuals(t);
    for (std::size_t k = 0; k < t; ++k) residuals[k] = test[k] - chosen_predictions[k];
    double half_width = 0;
    if (t >= 2) {
        // Deviations are taken from the mean residual, so a constant bias does not widen the band.
        // Residuals {1, 3, 5} have mean 3 and squares summing to 8; divided by t-1 = 2 and rooted
        // that is 2, giving a half width of 3.92.
        const double m = mean(residuals.data(), t);
        double squares = 0;
        for (const double r : residuals) squares += (r - m) * (r - m);
        half_width = kBandZ * std::sqrt(squares / static_cast<double>(t - 1));
    }

    ForecastResponse response;
    // Past points repeat the actual value as forecast and bounds, so their band has no width.
    for (const auto& s : samples) response.points.push_back({s.label, s.value, s.value, s.value, s.value});
    // The chosen model now uses all the values, including those held out for the comparison.
    const std::vector<double> future = predict(chosen, values, horizon, season, values.back());
    for (uint64_t k = 1; k <= horizon; ++k) {
        // The band grows by a tenth of the half width per step: the first future point has the
        // plain half width, the eleventh twice that.
        const double band = half_width * (1.0 + static_cast<double>(k - 1) / 10.0);
        const double f = future[k - 1];
        response.points.push_back({samples.back().label + "+" + std::to_string(k), std::nullopt, f, f - band, f + band});
    }

    auto& d = response.diagnostics;
    double abs_total = 0, sq_total = 0, pct_total = 0;
    std::size_t pct_count = 0;
    for (std::size_t k = 0; k < t; ++k) {
        abs_total += std::fabs(residuals[k]);
        sq_total += residuals[k] * residuals[k];
        // Actual values at or near zero are left out of the percentage error. For actuals {0, 10,
        // 20} with residuals {1, 1, 2}, the last two give 10% each and the result is 10. If every
        // actual is zero, it is reported as 0.
        if (std::fabs(test[k]) >= kEpsilon) {
            pct_total += 100.0 * std::fabs(residuals[k] / test[k]);
            ++pct_count;
        }
    }
    d.model = chosen;
    d.fit_status = "ok";
    d.mae = abs_total / static_cast<double>(t);
    d.mape = pct_count ? pct_total / static_cast<double>(pct_count) : 0.0;
    d.rmse = std::sqrt(sq_total / static_cast<double>(t));
    // Counts the samples kept, which can be fewer than the rows in the request.
    d.observations = n;
    d.horizon = horizon;
    d.notes = {"Selected model based on holdout MAE across 4 candidates.",
               "Confidence bands are residual-based approximations."};
    return response;
}

}  // namespace varnoth::analytics
