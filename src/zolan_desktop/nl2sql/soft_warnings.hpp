// Advice about SQL that already passed validation: patterns that often give wrong or costly
// answers, and, for the advanced modes, the absence of the constructs those modes ask for. Plain
// substring rules over the lower-cased text; they never block anything.
#pragma once
#include "common/json.hpp"
#include "nl2sql/analysis_mode.hpp"
#include "nl2sql/sql_validation.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

struct SoftWarningPolicy {
    bool require_advanced_construct = false;
    bool require_temporal_features = false;
};

// Advanced construct for AdvancedSql and MlAnalytics; temporal features for MlAnalytics when the
// text asks about time.
SoftWarningPolicy soft_warning_policy(AnalysisMode mode, std::string_view text, std::string_view schema_json);

// The structural warnings of one block ("SQL block {index + 1}: ...").
std::vector<std::string> collect_structural_soft_warnings(size_t block_index, std::string_view sql);

// Per block, in block order: advanced construct, temporal features, then the structural rules.
std::vector<std::string> collect_sql_generation_soft_warnings(const std::vector<std::string>& blocks,
                                                              const SoftWarningPolicy& policy);

struct ValidateGeneratedSqlResult {
    bool valid = false;
    std::vector<std::string> blocks;
    std::optional<std::string> error;
    std::vector<std::string> soft_warnings;
    Json to_json() const;
};

// The reply check: reply validation plus the warnings for the analysis mode.
ValidateGeneratedSqlResult validate_generated_sql(std::string_view response_text, std::string_view schema_json,
                                                  const std::optional<std::string>& analysis_mode, SqlTarget target);

}  // namespace varnoth
