/*
 * Checks a model reply and attaches advice to the SQL that passed. validate_generated_sql derives
 * a policy from the analysis mode, runs the hard validation and, only if that succeeds, collects
 * warnings block by block. The rules search lower-cased text for fixed substrings without parsing
 * it, so words in comments or string literals count too, and spacing matters where a needle
 * contains a space.
 */
#include "nl2sql/soft_warnings.hpp"

#include "common/json_optional.hpp"
#include "common/text_find.hpp"
#include "nl2sql/sql_blocks.hpp"
#include "nl2sql/sql_validation.hpp"
#include "sql/text_case.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {
namespace {

bool has(const std::string& s, std::string_view needle) {
    return s.find(needle) != std::string::npos;
}

using text::contains_any;

std::string block_label(size_t n) {
    return "SQL block " + std::to_string(n);
}

// Expressions between the first "select" and the next "from" (commas + 1); 0 when that range
// cannot be cut.
size_t selected_expression_count(const std::string& s) {
    // For "select a, b, count(*) from t" the range holds two commas, giving 3. Without a "from" it
    // runs to the end of the text. The result is 0 only when there is no "select" and the first
    // "from", or the end, comes before position 6.
    size_t p = s.find("select");
    if (p == std::string::npos) p = 0;
    size_t e = s.find("from", p);
    if (e == std::string::npos) e = s.size();
    if (p + 6 > e) return 0;
    return static_cast<size_t>(std::count(s.begin() + static_cast<long>(p + 6), s.begin() + static_cast<long>(e), ',')) + 1;
}

// Expects lower-cased, trimmed text: the CTE test looks for "with " at the very start, so leading
// white space would hide it.
bool shows_advanced_construct(const std::string& t) {
    return (t.size() >= 5 && t.compare(0, 5, "with ") == 0) || contains_any(t, {" over(", " over ("}) ||
           contains_any(t, {"row_number(", "rank(", "dense_rank(", "ntile("}) || contains_any(t, {"lag(", "lead("}) ||
           contains_any(t, {"(select", " from ("});
}

// All three groups must match: a time word, a window clause and a lag or rolling construct.
// "lag(x) over (order by month)" meets them with month, " over (" and "lag(".
bool shows_temporal_features(const std::string& u) {
    return contains_any(u, {"date", "time", "month", "week", "year", "period", "timestamp"}) &&
           contains_any(u, {" over(", " over ("}) &&
           contains_any(u, {"lag(", "lead(", "rows between", "moving", "rolling"});
}

}  // namespace

SoftWarningPolicy soft_warning_policy(AnalysisMode mode, std::string_view text, std::string_view schema_json) {
    SoftWarningPolicy policy;
    policy.require_advanced_construct = mode == AnalysisMode::AdvancedSql || mode == AnalysisMode::MlAnalytics;
    // The time test runs only for MlAnalytics, since && stops before is_temporal_request in the
    // other modes.
    policy.require_temporal_features = mode == AnalysisMode::MlAnalytics && is_temporal_request(text, schema_json);
    return policy;
}

std::vector<std::string> collect_structural_soft_warnings(size_t block_index, std::string_view sql) {
    const std::string s = sql::lower_unicode(sql);
    // block_index counts from zero while the labels count from one.
    const std::string label = block_label(block_index + 1);
    std::vector<std::string> warnings;
    // A CROSS JOIN also contains "join", so with SELECT * it draws this warning and the one at the
    // end.
    if (has(s, "select *") && has(s, "join"))
        warnings.push_back(label + ": 'SELECT *' with JOIN risks column collisions and over-fetching. Prefer explicit column lists.");
    const bool grouped = has(s, "group by");
    const bool aggregated =
        contains_any(s, {"count(", "sum(", "avg(", "max(", "min(", "count (", "sum (", "string_agg(", "array_agg("});
    if (grouped) {
        if (!aggregated)
            warnings.push_back(label + ": GROUP BY without an aggregate function detected. This likely returns non-deterministic rows.");
        // Any one of the truncating or formatting words, wherever it stands in the block, silences
        // this warning.
        if (contains_any(s, {"timestamp", "created_at", "event_time"}) &&
            !contains_any(s, {"date_trunc", "date_part", "extract(", "trunc(", "datetrunc", "format_date", "to_char"}))
            warnings.push_back(label + ": time-like column in GROUP BY without truncation (DATE_TRUNC / EXTRACT). This may group by every unique timestamp.");
    } else if (aggregated) {
        size_t count = selected_expression_count(s);
        // One or two expressions stay silent, so a plain "select count(*), max(x) from t" is not
        // questioned; a third draws the warning.
        if (count >= 3)
            warnings.push_back(label + ": aggregate with no GROUP BY but " + std::to_string(count) +
                               " selected expressions \u2014 consider whether a GROUP BY is needed.");
    }
    if (has(s, "cross join"))
        warnings.push_back(label + ": explicit CROSS JOIN detected. Verify this is intentional \u2014 it produces a Cartesian product.");
    return warnings;
}

std::vector<std::string> collect_sql_generation_soft_warnings(const std::vector<std::string>& blocks,
                                                              const SoftWarningPolicy& policy) {
    std::vector<std::string> warnings;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const std::string label = block_label(i + 1);
        // Trimmed here because of the leading "with " test; the temporal test below searches the
        // whole text and needs no trimming.
        if (policy.require_advanced_construct && !shows_advanced_construct(sql::lower_unicode(trim_white(blocks[i]))))
            warnings.push_back(label + " does not include an advanced construct (CTE, window, LAG/LEAD, rank, or subquery) as suggested for this mode.");
        if (policy.require_temporal_features && !shows_temporal_features(sql::lower_unicode(blocks[i])))
            warnings.push_back(label + " does not show obvious temporal window feature engineering (LAG/LEAD/rolling) as suggested for ML time-series mode.");
        for (auto& warning : collect_structural_soft_warnings(i, blocks[i])) warnings.push_back(std::move(warning));
    }
    return warnings;
}

Json ValidateGeneratedSqlResult::to_json() const {
    Json out = Json::object();
    out["valid"] = valid;
    out["blocks"] = blocks;
    // The key is present even without an error, so readers can count on all four keys.
    out["error"] = or_null(error);
    out["soft_warnings"] = soft_warnings;
    return out;
}

ValidateGeneratedSqlResult validate_generated_sql(std::string_view response_text, std::string_view schema_json,
                                                  const std::optional<std::string>& analysis_mode, SqlTarget target) {
    // The policy reads the whole reply, prose included, and not just its SQL blocks.
    const SoftWarningPolicy policy = soft_warning_policy(parse_analysis_mode(analysis_mode), response_text, schema_json);
    ValidateGeneratedSqlResult result;
    auto checked = validate_generated_sql_hard(response_text, schema_json, target);
    if (auto* error = std::get_if<std::string>(&checked)) {
        // On failure `valid` keeps its false default, and blocks and warnings stay empty.
        result.error = std::move(*error);
        return result;
    }
    result.valid = true;
    result.blocks = std::move(std::get<std::vector<std::string>>(checked));
    result.soft_warnings = collect_sql_generation_soft_warnings(result.blocks, policy);
    return result;
}

}  // namespace varnoth
