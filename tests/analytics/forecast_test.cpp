// Forecasts on series whose answers are worked out by hand here, the value-column and sample
// rules, and the advanced lane's switch table through the dispatcher.
#include "analytics/advanced_forecast.hpp"
#include "support/kb_command_test.hpp"

#include <cmath>
#include <cstdlib>

namespace varnoth::testing {
namespace {

using analytics::ForecastResponse;
using analytics::TimeseriesAnalysisRequest;

// Absolute tolerance for values that pass through sums, divisions and square roots. Counts, labels
// and copied cells are compared exactly instead.
constexpr double kTol = 1e-9;

// Builds a two-column request with periods p0, p1 and so on. The braces fill the request by
// position, so reordering the struct's columns, rows, horizon and hint would change what these
// tests send.
TimeseriesAnalysisRequest series(const std::vector<double>& values, std::optional<uint64_t> horizon = 3,
                                 std::optional<uint64_t> hint = std::nullopt) {
    TimeseriesAnalysisRequest request{{"period", "value"}, {}, horizon, hint};
    for (std::size_t i = 0; i < values.size(); ++i) request.rows.push_back({Json("p" + std::to_string(i)), Json(values[i])});
    return request;
}

// The future points' (forecast, half band) pairs.
std::vector<std::pair<double, double>> future(const ForecastResponse& r) {
    // A point without an actual value is a future one. Half of upper minus lower gives the width
    // of the band but does not show whether it is centred on the forecast.
    std::vector<std::pair<double, double>> out;
    for (const auto& p : r.points)
        if (!p.actual) out.emplace_back(p.forecast, (p.upper - p.lower) / 2);
    return out;
}

// The size assertion guards the indexing below. A failed ASSERT leaves only this helper, so the
// calling test goes on with its next checks.
void expect_future(const ForecastResponse& r, const std::vector<std::pair<double, double>>& expected) {
    const auto got = future(r);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k].first, expected[k].first, kTol) << "step " << k + 1;
        EXPECT_NEAR(got[k].second, expected[k].second, kTol) << "step " << k + 1;
    }
}

// A copy: the JSON the name is read from is gone once this returns.
std::string model(const ForecastResponse& r) {
    return r.to_json()["diagnostics"]["model"].get<std::string>();
}

TEST(Forecast, KnownSeriesGiveTheirWinnerErrorsAndBands) {
    // Constant: every candidate is exact, Naive wins by order, no band.
    const auto flat = analytics::run_timeseries_analysis(series({5, 5, 5, 5, 5}));
    EXPECT_EQ(model(flat), "Naive");
    EXPECT_EQ(flat.diagnostics.fit_status, "ok");
    expect_future(flat, {{5, 0}, {5, 0}, {5, 0}});
    EXPECT_EQ(flat.points.size(), 8u);

    // 20 points on y = 2 + 3i: the line continues exactly.
    std::vector<double> line;
    // The last sample, at i = 19, is 59, so the next three steps are 62, 65 and 68. With 20
    // samples, index 20 is the first future point, and its label is the last period with the step
    // number added.
    for (int i = 0; i < 20; ++i) line.push_back(2 + 3 * i);
    const auto trend = analytics::run_timeseries_analysis(series(line));
    EXPECT_EQ(model(trend), "LinearTrend");
    expect_future(trend, {{62, 0}, {65, 0}, {68, 0}});
    EXPECT_NEAR(trend.diagnostics.mae, 0, kTol);
    EXPECT_NEAR(trend.diagnostics.rmse, 0, kTol);
    EXPECT_EQ(trend.points[20].period, "p19+1");

    // A season of three named by the hint: the last full season repeats.
    const auto seasonal = analytics::run_timeseries_analysis(series({1, 5, 9, 1, 5, 9, 1, 5, 9, 1, 5, 9}, 4, 3));
    EXPECT_EQ(model(seasonal), "SeasonalNaive");
    expect_future(seasonal, {{1, 0}, {5, 0}, {9, 0}, {1, 0}});
    // Without the hint (n < 21: season 1) it cannot be chosen.
    EXPECT_NE(model(analytics::run_timeseries_analysis(series({1, 5, 9, 1, 5, 9, 1, 5, 9, 1, 5, 9}, 4))),
              "SeasonalNaive");

    // n = 3: no training part. Naive predicts the last value (errors 3, 2, 0); the others predict 0.
    const auto three = analytics::run_timeseries_analysis(series({1, 2, 4}));
    EXPECT_EQ(model(three), "Naive");
    // Predicting 4 throughout misses 1, 2 and 4 by 3, 2 and 0. That gives a mean of 5/3,
    // percentages of 300, 100 and 0, and a squared mean of (9 + 4 + 0) / 3.
    EXPECT_NEAR(three.diagnostics.mae, 5.0 / 3, kTol);
    EXPECT_NEAR(three.diagnostics.mape, (300.0 + 100.0 + 0.0) / 3, kTol);
    EXPECT_NEAR(three.diagnostics.rmse, std::sqrt(13.0 / 3), kTol);
    // Residuals -3, -2, 0: sample variance 7/3.
    const double half = 1.96 * std::sqrt(7.0 / 3);
    expect_future(three, {{4, half}, {4, half * 1.1}, {4, half * 1.2}});

    // A zero in the test part counts in MAE and RMSE but not in MAPE; only zeros give MAPE 0.
    const auto zero = analytics::run_timeseries_analysis(series({3, 3, 3, 0, 6}));
    // The expected numbers fit a forecast of 3 against the last three values 3, 0 and 6. The
    // errors 0, 3 and 3 give MAE 2 and RMSE sqrt(18 / 3); without the zero, the percentages 0 and
    // 50 average to 25.
    EXPECT_NEAR(zero.diagnostics.mae, 2, kTol);
    EXPECT_NEAR(zero.diagnostics.mape, 25, kTol);
    EXPECT_NEAR(zero.diagnostics.rmse, std::sqrt(6.0), kTol);
    EXPECT_EQ(analytics::run_timeseries_analysis(series({1, 1, 0, 0, 0})).diagnostics.mape, 0);
}

TEST(Forecast, ValueColumnSamplesAndHorizon) {
    // The text column is passed over; "12.5" is a number, "12.5 ", "" and true are not.
    TimeseriesAnalysisRequest mixed{{"month", "note", "amount"},
                                    {{Json(2024), Json("a"), Json("12.5")},
                                     {Json(nullptr), Json("b"), Json(3)},
                                     {Json("m3"), Json("c"), Json("12.5 ")},
                                     {Json("m4"), Json("d"), Json("")},
                                     {Json("m5"), Json("e"), Json(true)},
                                     {Json("m6"), Json("f"), Json("-1e1")},
                                     {Json("m7")}},
                                    std::nullopt,
                                    std::nullopt};
    const Json out = analytics::run_timeseries_analysis(mixed).to_json();
    // Three usable samples, 12.5, 3 and -10, plus the 12 steps used when no horizon is given.
    // Future labels continue from m6, the last row that was kept, not from the last row sent.
    ASSERT_EQ(out["points"].size(), 3u + 12u);
    EXPECT_EQ(out["points"][0]["period"], "2024");
    EXPECT_EQ(out["points"][0]["actual"], 12.5);
    EXPECT_EQ(out["points"][1]["period"], "null");
    EXPECT_EQ(out["points"][2]["actual"], -10.0);
    EXPECT_EQ(out["points"][3]["period"], "m6+1");

    // "nan" is a number: it poisons every candidate's score, Naive stays, non-finite comes out null.
    TimeseriesAnalysisRequest poisoned = series({1, 0, 3, 4, 5});
    // Replaces a value with text in mixed case, so the cell has to be recognised as a number first
    // and only then spoils the scores.
    poisoned.rows[1][1] = "NaN";
    const Json nan = analytics::run_timeseries_analysis(poisoned).to_json();
    EXPECT_EQ(nan["diagnostics"]["model"], "Naive");
    EXPECT_TRUE(nan["diagnostics"]["mae"].is_null());
    EXPECT_TRUE(nan["points"][1]["actual"].is_null());

    struct Case {
        std::optional<uint64_t> horizon;
        uint64_t points;
    };
    // The horizon is held between 1 and 52: 0 becomes 1 and 500 becomes 52, while an absent one
    // becomes 12. The diagnostics must report the horizon that was used, not the one requested.
    for (const Case c : {Case{0, 1}, Case{500, 52}, Case{std::nullopt, 12}, Case{52, 52}}) {
        const auto r = analytics::run_timeseries_analysis(series({1, 2, 3, 4}, c.horizon));
        EXPECT_EQ(future(r).size(), c.points);
        EXPECT_EQ(r.diagnostics.horizon, c.points);
    }

    // One column, or fewer than three samples: no points at all.
    const auto single = analytics::run_timeseries_analysis(TimeseriesAnalysisRequest{{"v"}, {{1, 1}, {2, 2}, {3, 3}}, 0, {}});
    EXPECT_EQ(single.to_json()["diagnostics"],
              Json::parse(R"({"model":"Naive","fit_status":"insufficient_data","confidence_level":0.95,"mae":0.0,
                              "mape":0.0,"rmse":0.0,"observations":0,"horizon":1,"fallback_used":true,
                              "notes":["Need at least 3 observations for stable forecasting."]})"));
    EXPECT_TRUE(single.points.empty());
}

TEST(Forecast, TextCellsReadAsTheProfilerReadsThem) {
    // One reading of numbers in text across the product: out-of-range texts are not numbers,
    // "nan(...)" is NaN.
    TimeseriesAnalysisRequest texts{{"period", "value"},
                                    {{Json("a"), Json("1")},
                                     {Json("b"), Json("1e999")},
                                     {Json("c"), Json("2")},
                                     {Json("d"), Json("-1e-400")},
                                     {Json("e"), Json("nan(x)")},
                                     {Json("f"), Json("+3")}},
                                    0,
                                    std::nullopt};
    const Json points = analytics::run_timeseries_analysis(texts).to_json()["points"];
    // Four samples and one step, as horizon 0 is raised to 1. 1e999 is too large for a double and
    // -1e-400 too small, so rows b and d drop out; a, c, e and f stay.
    ASSERT_EQ(points.size(), 4u + 1u);
    std::vector<std::string> periods;
    for (std::size_t k = 0; k < 4; ++k) periods.push_back(points[k]["period"]);
    EXPECT_EQ(periods, (std::vector<std::string>{"a", "c", "e", "f"}));
    // The NaN row stays in the series as a sample and only its output is null, so a null here does
    // not mean the row was skipped.
    EXPECT_TRUE(points[2]["actual"].is_null());
    EXPECT_EQ(points[3]["actual"], 3.0);
}

class AdvancedForecast : public KbCommandTest {
protected:
    // The environment belongs to the whole process, so a switch left set would leak into later
    // tests. TearDown also runs after a failed assertion, which a line at the end of the test body
    // would not.
    void TearDown() override {
        ::unsetenv("VARNOTH_ADVANCED_ML");
        KbCommandTest::TearDown();
    }
    // The first `numeric` rows carry a number cycling from 0 to 6, the others the text "x", so row
    // count and sample count can differ. Without two_columns only the column name is dropped; the
    // rows keep both cells.
    static Json request(const std::string& lane, std::size_t rows, std::size_t numeric, bool two_columns = true) {
        Json r = {{"query", "q"}, {"lane", lane}, {"columns", two_columns ? Json{"m", "v"} : Json{"m"}}, {"rows", Json::array()}};
        for (std::size_t i = 0; i < rows; ++i)
            r["rows"].push_back({"m" + std::to_string(i), i < numeric ? Json(static_cast<double>(i % 7)) : Json("x")});
        return {{"request", r}};
    }
};

// One line per call on stdout, with the horizon as requested (12 when absent or null).
TEST_F(AdvancedForecast, EachCallWritesItsLaneHorizonAndRows) {
    // The logged horizon is the requested one, so 0 and 100 appear as sent although the forecast
    // itself holds them between 1 and 52. A null counts as absent and is logged as 12.
    const std::pair<Json, std::string> cases[] = {
        {nullptr, "[analytics] lane=ml_experimental horizon=12 rows=3\n"},
        {0, "[analytics] lane=ml_experimental horizon=0 rows=3\n"},
        {100, "[analytics] lane=ml_experimental horizon=100 rows=3\n"},
    };
    for (const auto& [horizon, line] : cases) {
        Json args = request("ml_experimental", 3, 3);
        args["request"]["horizon"] = horizon;
        ::testing::internal::CaptureStdout();
        ok("run_advanced_forecast", args);
        // Fetching the text also ends the capture. That has to happen in each pass, because
        // googletest allows only one capture of stdout at a time.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), line);
    }
    Json args = request("", 0, 0);
    ::testing::internal::CaptureStdout();
    ok("run_advanced_forecast", args);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[analytics] lane= horizon=12 rows=0\n");
}

TEST_F(AdvancedForecast, TheLaneAndTheSwitchDecideTheLabel) {
    // A lane other than "ml_experimental" has to give exactly what run_timeseries_analysis gives
    // for the same rows, so no label or note may be added.
    const Json plain = ok("run_advanced_forecast", request("forecast", 30, 30));
    Json analysis = request("", 30, 30)["request"];
    // Removes the two fields that only the advanced command takes, leaving the plain analysis
    // request.
    analysis.erase("query");
    analysis.erase("lane");
    EXPECT_EQ(plain, ok("run_timeseries_analysis", {{"request", analysis}}));
    EXPECT_EQ(plain["diagnostics"]["fit_status"], "ok");

    // The ".;" is intended: the eligibility reason ends with its own full stop and the common
    // ending is appended after it.
    const std::string ineligible_rows =
        "ARIMA eligibility failed: ARIMA needs at least 24 observations for stable fitting.; using deterministic fallback.";
    struct Case {
        const char* flag;  // nullptr: unset
        std::size_t rows, numeric;
        bool two_columns;
        const char* status;
        std::string last_note;
    };
    // The switch is matched word by word: "1", "yes", "YES" and "TRUE" turn it on, "True" and "on"
    // do not. 23 rows fall just below the minimum of 24, which counts rows and not numeric
    // samples, as the last case shows.
    const Case cases[] = {
        {nullptr, 30, 30, true, "fallback_model", "Advanced ML feature flag is disabled; using deterministic fallback."},
        {"True", 30, 30, true, "fallback_model", "Advanced ML feature flag is disabled; using deterministic fallback."},
        {"on", 30, 30, true, "fallback_model", "Advanced ML feature flag is disabled; using deterministic fallback."},
        {"1", 30, 30, true, "arima_placeholder",
         "ARIMA runtime not wired yet; using ARIMA-compatible fallback trend model."},
        {"yes", 23, 23, true, "fallback_model", ineligible_rows},
        {"TRUE", 40, 40, false, "insufficient_data",
         "ARIMA eligibility failed: ARIMA needs a period and numeric target column.; using deterministic fallback."},
        // Eligible by rows, but two samples cannot be forecast: that stays the status.
        {"YES", 24, 2, true, "insufficient_data",
         "ARIMA runtime not wired yet; using ARIMA-compatible fallback trend model."},
    };
    for (const auto& c : cases) {
        // Each case sets or clears the variable itself, so none inherits the previous one. The
        // runtime stays the same across the loop, so the switch has to be read on each call.
        if (c.flag) ::setenv("VARNOTH_ADVANCED_ML", c.flag, 1);
        else ::unsetenv("VARNOTH_ADVANCED_ML");
        const std::string label = c.flag ? c.flag : "unset";
        const Json args = request("ml_experimental", c.rows, c.numeric, c.two_columns);
        const Json out = ok("run_advanced_forecast", args);
        // Everything but the label comes from the deterministic forecast of the same series.
        Json base = args["request"];
        base.erase("query");
        base.erase("lane");
        Json expected = ok("run_timeseries_analysis", {{"request", base}});
        expected["diagnostics"]["model"] = "ArimaFallback";
        expected["diagnostics"]["fallback_used"] = true;
        expected["diagnostics"]["fit_status"] = c.status;
        // The note goes after those the deterministic forecast already wrote. The short series of
        // the last case has such a note, so the order matters there.
        expected["diagnostics"]["notes"].push_back(c.last_note);
        EXPECT_EQ(out, expected) << label;
    }

    EXPECT_NE(error("run_advanced_forecast", {{"request", {{"lane", "x"}, {"columns", Json::array()}, {"rows", Json::array()}}}})
                  .find("missing field `query`"),
              std::string::npos);
    EXPECT_NE(error("run_timeseries_analysis", {{"request", {{"columns", Json::array()}, {"rows", {1}}}}})
                  .find("invalid type: integer `1`, expected a sequence"),
              std::string::npos);
    // A negative horizon fails while the request is decoded; it is not raised to 1 as 0 is.
    EXPECT_NE(error("run_timeseries_analysis",
                    {{"request", {{"columns", Json::array()}, {"rows", Json::array()}, {"horizon", -1}}}})
                  .find("expected u64"),
              std::string::npos);
}

}  // namespace
}  // namespace varnoth::testing
