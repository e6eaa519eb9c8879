#include "nl2sql/analysis_mode.hpp"

#include "nl2sql/sql_blocks.hpp"
#include "sql/text_case.hpp"

namespace varnoth {

AnalysisMode parse_analysis_mode(const std::optional<std::string>& text) {
    if (!text) return AnalysisMode::Auto;
    const std::string mode = sql::lower_unicode(trim_white(*text));
    if (mode == "basic_sql" || mode == "basic sql") return AnalysisMode::BasicSql;
    if (mode == "advanced_sql" || mode == "advanced sql") return AnalysisMode::AdvancedSql;
    if (mode == "ml_analytics" || mode == "ml analytics") return AnalysisMode::MlAnalytics;
    return AnalysisMode::Auto;
}

std::string normalize_query_text(std::string_view text) {
    std::string out;
    bool pending_space = false;
    for (char c : text) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool digit = c >= '0' && c <= '9';
        if (!letter && !digit) {
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out += ' ';
        pending_space = false;
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
}

bool is_temporal_request(std::string_view question, std::string_view /*schema_json*/) {
    static const char* const phrases[] = {"time series", "timeseries", "over time", "trend", "forecast",
                                          "by month", "by week", "by day", "rolling", "moving average",
                                          "seasonal", "year over year", "month over month", "week over week"};
    const std::string normalized = normalize_query_text(question);
    for (const char* phrase : phrases)
        if (normalized.find(phrase) != std::string::npos) return true;
    return false;
}

}  // namespace varnoth
