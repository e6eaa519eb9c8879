// The analysis mode of a question and the temporal-request test, shared by SQL generation, the
// reply check and planning.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace varnoth {

enum class AnalysisMode { Auto, BasicSql, AdvancedSql, MlAnalytics };

// "basic_sql"/"basic sql", "advanced_sql"/"advanced sql", "ml_analytics"/"ml analytics" (trimmed,
// any case); anything else, or nothing, is Auto.
AnalysisMode parse_analysis_mode(const std::optional<std::string>& text);

// ASCII letters lower-cased, digits kept, everything else a separator; words joined by one space.
std::string normalize_query_text(std::string_view text);

// True when the normalised question asks about change over time ("over time", "trend", "by month"...).
// The schema does not change the answer.
bool is_temporal_request(std::string_view question, std::string_view schema_json);

}  // namespace varnoth
