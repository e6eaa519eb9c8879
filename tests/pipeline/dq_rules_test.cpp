/*
 * Checks how data quality rule payloads become stored text and how such text is read back into a
 * rule. The case tables go through one helper, which calls normalize_dq_rule_payload and compares
 * either the returned text or the message of the InvalidInput it throws. Accepted results are fed
 * in a second time, so stored text has to be its own normal form. The last test turns to
 * parse_dq_rule_definition, which is looser: it keeps the assertion text as written and takes an
 * expectation that normalizing refuses.
 */
#include "pipeline/dq_rules.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"

namespace varnoth::pipeline {
namespace {

// One row serves both tables, so the meaning of result depends on the ok flag that the calling
// test passes along with it.
struct Case {
    const char* label;
    const char* payload;
    const char* result;  // the stored text, or the error message
};

// Runs one case down whichever path the call takes and checks that ok agrees with that path. An
// exception of another type is not caught here, so it reaches GoogleTest and fails the whole test.
void expect_normalized(const Case& c, bool ok) {
    // The failures below are reported at lines of this helper, which all cases share, so the label
    // is what tells them apart.
    SCOPED_TRACE(c.label);
    try {
        const std::string out = normalize_dq_rule_payload(c.payload);
        // When a payload that had to be refused gets through, the text it produced is printed.
        EXPECT_TRUE(ok) << out;
        EXPECT_EQ(out, c.result);
    } catch (const InvalidInput& e) {
        EXPECT_FALSE(ok);
        // Both sides are C strings. EXPECT_EQ would compare their addresses, so the content needs
        // EXPECT_STREQ.
        EXPECT_STREQ(e.what(), c.result);
    }
}

// Covers the three accepted forms: bare SQL, JSON with assertion_sql, and JSON with checks. In the
// ids case an empty string id is kept, while the number 7 is replaced by check_1, from the
// element's position. The unique check gets null for 2.5 and "10", and row_count_max gets null for
// a min_value of 9223372036854775808, one past the signed 64-bit maximum. The same number as its
// max_value is an error in the next test, so the strict reading applies to the bound that the
// count check uses.
TEST(DqRules, NormalizesToIndentedDocuments) {
    const Case cases[] = {
        {"bare select trimmed", "  SELECT count(*) FROM t  \n",
         "{\n  \"version\": 1,\n  \"mode\": \"sql_assertion\",\n  \"assertion_sql\": \"SELECT count(*) FROM t\"\n}"},
        {"mixed case kept, placeholder untouched", "SeLeCt * from {{data_sql}} where x is null",
         "{\n  \"version\": 1,\n  \"mode\": \"sql_assertion\",\n  \"assertion_sql\": \"SeLeCt * from {{data_sql}} where x is null\"\n}"},
        {"trailing semicolon is still one statement", "select 1;  -- done",
         "{\n  \"version\": 1,\n  \"mode\": \"sql_assertion\",\n  \"assertion_sql\": \"select 1;  -- done\"\n}"},
        {"semicolon inside literals and comments", "select ';' as a /* ; */ from t -- ; x",
         "{\n  \"version\": 1,\n  \"mode\": \"sql_assertion\",\n  \"assertion_sql\": \"select ';' as a /* ; */ from t -- ; x\"\n}"},
        {"JSON assertion need not start with select", "{\"assertion_sql\": \" DELETE FROM t \", \"extra\": 1}",
         "{\n  \"version\": 1,\n  \"mode\": \"sql_assertion\",\n  \"assertion_sql\": \"DELETE FROM t\"\n}"},
        {"non-string assertion falls to checks",
         "{\"assertion_sql\": 3, \"checks\": [{\"expectation\": \"row_count_min\", \"min_value\": 10}]}",
         "{\n  \"version\": 1,\n  \"mode\": \"checks\",\n  \"checks\": [\n    {\n      \"id\": \"check_0\",\n"
         "      \"expectation\": \"row_count_min\",\n      \"column\": null,\n      \"min_value\": 10,\n"
         "      \"max_value\": null\n    }\n  ]\n}"},
        {"ids, numbers and unicode",
         "{\"checks\": [{\"id\": \"\", \"expectation\": \" UNIQUE \", \"column\": \" k\u00e9y \", \"min_value\": 2.5,"
         " \"max_value\": \"10\", \"note\": 1}, {\"id\": 7, \"expectation\": \"row_count_max\", \"max_value\": "
         "9223372036854775807, \"min_value\": 9223372036854775808}]}",
         "{\n  \"version\": 1,\n  \"mode\": \"checks\",\n  \"checks\": [\n    {\n      \"id\": \"\",\n"
         "      \"expectation\": \"unique\",\n      \"column\": \"k\u00e9y\",\n      \"min_value\": null,\n"
         "      \"max_value\": null\n    },\n    {\n      \"id\": \"check_1\",\n      \"expectation\": \"row_count_max\",\n"
         "      \"column\": null,\n      \"min_value\": null,\n      \"max_value\": 9223372036854775807\n    }\n  ]\n}"},
    };
    for (const auto& c : cases) {
        expect_normalized(c, true);
        // The first output goes back in as a payload. Text that changed on each save would show up
        // here, for example if the generated check_0 were renumbered or the trimmed SQL were
        // altered.
        EXPECT_EQ(normalize_dq_rule_payload(c.result), c.result) << c.label << ": normalizing again changes nothing";
    }
}

// Several rows pin which complaint wins when more than one could apply. A blank assertion_sql is
// an error even beside valid checks, and does not fall back to them as the number 3 does in the
// test above. The expectation name is judged before its column. A JSON array is treated as bare
// SQL, since "[1]" gets the message about SELECT. The index in a message counts from zero, so the
// second element is checks[1].
TEST(DqRules, RefusesBadPayloadsWithTheirMessage) {
    const Case cases[] = {
        {"empty", " \n\t", "DQ rule payload cannot be empty"},
        {"bare WITH", "WITH a AS (select 1) select * from a", "DQ SQL assertion must start with SELECT"},
        {"JSON array", "[1]", "DQ SQL assertion must start with SELECT"},
        {"second statement, bare", "select 1; drop table t", "DQ SQL assertion must be a single statement"},
        {"second statement after a comment", "select 1 -- x\n;\n/* y */ delete from t",
         "DQ SQL assertion must be a single statement"},
        {"second statement, JSON", "{\"assertion_sql\": \"select 1; drop table t\"}",
         "DQ SQL assertion must be a single statement"},
        {"blank assertion beats valid checks",
         "{\"assertion_sql\": \"  \", \"checks\": [{\"expectation\": \"unique\", \"column\": \"a\"}]}",
         "assertion_sql cannot be empty"},
        {"empty checks", "{\"checks\": []}", "checks[] cannot be empty"},
        {"checks object", "{\"checks\": {}}", "DQ JSON must include checks[] or assertion_sql"},
        {"empty object", "{}", "DQ JSON must include checks[] or assertion_sql"},
        {"not null without column", "{\"checks\": [{\"expectation\": \" NOT_NULL \"}]}",
         "checks[0] expectation not_null requires column"},
        {"blank column", "{\"checks\": [{\"expectation\": \"not_null\", \"column\": \"  \"}]}",
         "checks[0] expectation not_null requires column"},
        {"expectation checked before column", "{\"checks\": [{\"expectation\": \"between\", \"column\": \"a\"}]}",
         "Unsupported DQ expectation: between"},
        {"second element not an object", "{\"checks\": [{\"expectation\": \"row_count_min\"}, 5]}",
         "checks[1] must be an object"},
        {"missing expectation", "{\"checks\": [{\"column\": \"a\"}]}", "checks[0] requires expectation"},
        // A bound that does not read would leave the check passing whatever the count.
        {"least count as text", "{\"checks\": [{\"expectation\": \"row_count_min\", \"min_value\": \"5\"}]}",
         "checks[0] expectation row_count_min needs a whole number as min_value, not \"5\""},
        {"fractional greatest count",
         "{\"checks\": [{\"expectation\": \"unique\", \"column\": \"a\"}, {\"expectation\": \"row_count_max\", \"max_value\": 10.5}]}",
         "checks[1] expectation row_count_max needs a whole number as max_value, not 10.5"},
        {"count past the range", "{\"checks\": [{\"expectation\": \"row_count_max\", \"max_value\": 9223372036854775808}]}",
         "checks[0] expectation row_count_max needs a whole number as max_value, not 9223372036854775808"},
    };
    for (const auto& c : cases) expect_normalized(c, false);
    // Here the outer braces are present but the array is broken, and the parser's failure must
    // still surface as InvalidInput.
    EXPECT_THROW(normalize_dq_rule_payload("{\"checks\": [}"), InvalidInput);
    try {
        normalize_dq_rule_payload("{oops");
    } catch (const InvalidInput& e) {
        // Just the prefix is compared, as the rest of the message is free to vary. The C string is
        // wrapped because starts_with is a member of std::string.
        EXPECT_TRUE(std::string(e.what()).starts_with("invalid DQ rule JSON: ")) << e.what();
    }
}

// Stored rules are read with fewer demands than new payloads. These cases mark where the two
// functions differ and which faults are still refused.
TEST(DqRules, ReadsStoredRulesLeniently) {
    // The mode name matches in upper case, but the SQL keeps its outer spaces, whereas normalizing
    // would trim them.
    auto rule = parse_dq_rule_definition("{\"mode\": \"SQL_ASSERTION\", \"assertion_sql\": \"  select 1  \"}");
    EXPECT_EQ(rule.mode, DqRuleDefinition::Mode::SqlAssertion);
    EXPECT_EQ(rule.assertion_sql, "  select 1  ");

    // Without a mode the rule is read as checks, and an empty list is accepted here although
    // normalizing refuses it.
    rule = parse_dq_rule_definition("{\"checks\": []}");
    EXPECT_EQ(rule.mode, DqRuleDefinition::Mode::Checks);
    EXPECT_TRUE(rule.checks.empty());

    // The expectation is trimmed and lower-cased, then kept though normalizing calls between
    // unsupported. A blank column reads as absent. For this expectation 5.0 also reads as absent,
    // while the integer 3 is kept.
    rule = parse_dq_rule_definition(
        "{\"checks\": [{\"expectation\": \" Between \", \"column\": \" \", \"min_value\": 5.0, \"max_value\": 3}]}");
    // Stops the test if the size differs, because the lines below index element 0.
    ASSERT_EQ(rule.checks.size(), 1u);
    EXPECT_EQ(rule.checks[0].id, "check_0");
    EXPECT_EQ(rule.checks[0].expectation, "between");
    EXPECT_FALSE(rule.checks[0].column.has_value());
    EXPECT_FALSE(rule.checks[0].min_value.has_value());
    EXPECT_EQ(rule.checks[0].max_value, 3);

    // A whole number written with a fraction part is that number.
    rule = parse_dq_rule_definition("{\"checks\": [{\"expectation\": \"row_count_min\", \"min_value\": 4.0}]}");
    EXPECT_EQ(rule.checks[0].min_value, 4);

    // A rule with assertion_sql but no mode is still taken as checks, which is why its error
    // speaks of checks[]. The boolean case shows that a count bound of the wrong type is refused
    // even when reading leniently.
    const std::pair<const char*, const char*> errors[] = {
        {"{\"checks\": [{\"expectation\": \"row_count_min\", \"min_value\": true}]}",
         "checks[0] expectation row_count_min needs a whole number as min_value, not true"},
        {"{\"assertion_sql\": \"select 1\"}", "checks rule missing checks[]"},
        {"[1]", "checks rule missing checks[]"},
        {"{\"mode\": \"sql_assertion\"}", "sql_assertion rule missing assertion_sql"},
        {"{\"checks\": [1]}", "checks[0] must be an object"},
    };
    for (const auto& [text, message] : errors) {
        try {
            parse_dq_rule_definition(text);
            // Without this, a text that parses without an exception would pass unnoticed.
            ADD_FAILURE() << text;
        } catch (const InvalidInput& e) {
            EXPECT_STREQ(e.what(), message) << text;
        }
    }
}

}  // namespace
}  // namespace varnoth::pipeline
