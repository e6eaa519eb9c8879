/*
 * Pins the advisory warnings attached to generated SQL, which are text heuristics and do not make
 * a block invalid. The analysis mode and the question yield a policy of two flags. The collector
 * applies that policy to each block and then adds the structural warnings, which are independent
 * of the mode. The last test runs the whole path from a fenced reply to the JSON answer. Expected
 * texts are compared whole and in order, so rewording or reordering a rule means changing the
 * constants here.
 */
#include "nl2sql/soft_warnings.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoth {
namespace {

using Texts = std::vector<std::string>;

// These suffixes start after the block number, so a case prepends "SQL block N" to get the full
// message.
const std::string kStar = ": 'SELECT *' with JOIN risks column collisions and over-fetching. Prefer explicit column lists.";
const std::string kNoAgg = ": GROUP BY without an aggregate function detected. This likely returns non-deterministic rows.";
const std::string kTime = ": time-like column in GROUP BY without truncation (DATE_TRUNC / EXTRACT). This may group by every unique timestamp.";
const std::string kCross = ": explicit CROSS JOIN detected. Verify this is intentional \u2014 it produces a Cartesian product.";
// This message needs a builder because it embeds the expression count. n is the printed, one-based
// block number.
std::string agg(size_t n, size_t count) {
    return "SQL block " + std::to_string(n) + ": aggregate with no GROUP BY but " + std::to_string(count) +
           " selected expressions \u2014 consider whether a GROUP BY is needed.";
}
const std::string kAdvanced = " does not include an advanced construct (CTE, window, LAG/LEAD, rank, or subquery) as suggested for this mode.";
const std::string kTemporal = " does not show obvious temporal window feature engineering (LAG/LEAD/rolling) as suggested for ML time-series mode.";

TEST(SoftWarnings, StructuralRulesAndTheirOrder) {
    struct Case {
        // Zero-based, while messages count from one: index 1 is reported as "SQL block 2".
        size_t index;
        const char* sql;
        Texts expected;
    };
    // The expression count is the number of commas plus one, commas inside calls included:
    // COALESCE(a, b), SUM(c) has two commas and counts as 3. Two expressions draw no warning,
    // three do. The time rule reads the whole statement, so timestamp_ms in WHERE triggers it as
    // well. When several rules fire, the star warning precedes the missing aggregate, and CROSS
    // JOIN comes last.
    const Case cases[] = {
        {0, "SELECT * FROM a JOIN b ON a.id = b.id", {"SQL block 1" + kStar}},
        {0, "SELECT a.* FROM a JOIN b ON a.id = b.id", {}},
        {0, "SELECT region, avg (x) FROM t GROUP BY region", {"SQL block 1" + kNoAgg}},
        {0, "SELECT region, count (x) FROM t GROUP BY region", {}},
        {0, "SELECT created_at, count(*) FROM t GROUP BY created_at", {"SQL block 1" + kTime}},
        {0, "SELECT date_trunc('day', created_at), count(*) FROM t GROUP BY 1", {}},
        {0, "SELECT k, count(*) FROM t WHERE timestamp_ms > 0 GROUP BY k", {"SQL block 1" + kTime}},
        {0, "SELECT region, product, SUM(amount) FROM sales", {agg(1, 3)}},
        {1, "SELECT region, SUM(amount) FROM sales", {}},
        {0, "SELECT COALESCE(a, b), SUM(c) FROM t", {agg(1, 3)}},
        {0, "sum(a), b, c", {agg(1, 3)}},  // no "select": counted from the seventh byte
        {0, "from t: sum(a), b, c", {}},   // "from" before the seventh byte: nothing to cut
        {1, "SELECT * FROM a CROSS JOIN b", {"SQL block 2" + kStar, "SQL block 2" + kCross}},
        {0, "SELECT * FROM a CROSS JOIN b GROUP BY x", {"SQL block 1" + kStar, "SQL block 1" + kNoAgg, "SQL block 1" + kCross}},
    };
    for (const auto& c : cases) EXPECT_EQ(collect_structural_soft_warnings(c.index, c.sql), c.expected) << c.sql;
}

TEST(SoftWarnings, ModeWarningsComeFirstPerBlock) {
    const SoftWarningPolicy advanced{true, false};
    const SoftWarningPolicy ml_temporal{true, true};
    // WITH followed by a newline draws the warning, while the lower-case "with " of the next
    // check, after leading spaces, counts as a CTE.
    EXPECT_EQ(collect_sql_generation_soft_warnings({"WITH\nx AS (VALUES (1)) SELECT * FROM x"}, advanced),
              Texts{"SQL block 1" + kAdvanced});
    EXPECT_EQ(collect_sql_generation_soft_warnings({"  with x AS (VALUES (1)) SELECT * FROM x"}, advanced), Texts{});
    // lag() satisfies the advanced rule but not the temporal one. Changing the ordering column
    // from k to update_time is what removes the remaining warning.
    EXPECT_EQ(collect_sql_generation_soft_warnings({"SELECT lag(v) OVER (ORDER BY k) FROM t"}, ml_temporal),
              Texts{"SQL block 1" + kTemporal});
    EXPECT_EQ(collect_sql_generation_soft_warnings({"SELECT lag(v) OVER (ORDER BY update_time) FROM t"}, ml_temporal),
              Texts{});
    // Blocks are finished one at a time: both mode warnings for block 1, then those for block 2
    // followed by its structural one.
    EXPECT_EQ(collect_sql_generation_soft_warnings({"SELECT 1", "SELECT * FROM a JOIN b ON true"}, ml_temporal),
              (Texts{"SQL block 1" + kAdvanced, "SQL block 1" + kTemporal, "SQL block 2" + kAdvanced,
                     "SQL block 2" + kTemporal, "SQL block 2" + kStar}));
}

TEST(SoftWarnings, PolicyFollowsTheModeAndTheText) {
    // Returns the two flags as a pair, advanced construct first. The schema stays "{}", so the
    // question text alone decides whether a request is temporal.
    auto policy = [](const char* mode, const char* text) {
        SoftWarningPolicy p = soft_warning_policy(parse_analysis_mode(std::string(mode)), text, "{}");
        return std::pair(p.require_advanced_construct, p.require_temporal_features);
    };
    EXPECT_EQ(policy("auto", "revenue trend"), std::pair(false, false));
    // The mode is trimmed, its case is ignored, and a space works like an underscore, but the
    // hyphen in "advanced-sql" further down is not recognised. Temporal wording counts only in the
    // ML mode: "revenue trend" leaves the second flag false here.
    EXPECT_EQ(policy("  Advanced SQL ", "revenue trend"), std::pair(true, false));
    EXPECT_EQ(policy("ML_ANALYTICS", "Revenue by Month"), std::pair(true, true));
    EXPECT_EQ(policy("ml analytics", "What is the total?"), std::pair(true, false));
    EXPECT_EQ(policy("advanced-sql", "x"), std::pair(false, false));
    // Underscores and punctuation become spaces, runs of spaces collapse to one, and the ends are
    // trimmed.
    EXPECT_EQ(normalize_query_text("Sales_by-Month, 2024!"), "sales by month 2024");
    // The accented capital is treated as a separator rather than folded to "e", which leaves a
    // leading space that is trimmed away.
    EXPECT_EQ(normalize_query_text("\u00c9volution"), "volution");
    // "month" must stand as a word of its own, so "bymonth" does not count, while the hyphens in
    // "Month-over-month" separate it.
    EXPECT_FALSE(is_temporal_request("bymonth totals", "{}"));
    EXPECT_TRUE(is_temporal_request("Month-over-month growth", "{}"));
    EXPECT_TRUE(is_temporal_request("show the trending products", "{}"));
}

TEST(SoftWarnings, ReplyCheckAnswer) {
    const char* schema = R"({"tables":[{"name":"t","columns":[{"name":"v"},{"name":"k"}]}]})";
    // Comparing the serialised text also fixes the key order, which a comparison of parsed objects
    // might not notice.
    EXPECT_EQ(validate_generated_sql("no fences", schema, std::nullopt, SqlTarget::Sql).to_json().dump(),
              R"({"valid":false,"blocks":[],"error":"No SQL block was returned. Response must include at least one fenced sql block.","soft_warnings":[]})");
    // Warnings and validity are independent: this block passes the hard checks and still carries
    // one mode warning and one structural warning, in that order.
    ValidateGeneratedSqlResult ok =
        validate_generated_sql("```sql\nSELECT v FROM t GROUP BY v\n```", schema, std::string("advanced_sql"), SqlTarget::Sql);
    EXPECT_EQ(ok.to_json().dump(), Json({{"valid", true},
                                         {"blocks", {"SELECT v FROM t GROUP BY v"}},
                                         {"error", nullptr},
                                         {"soft_warnings", {"SQL block 1" + kAdvanced, "SQL block 1" + kNoAgg}}})
                                       .dump());
}

}  // namespace
}  // namespace varnoth
