// Rule suggestions: the engine's worked values, reading a stored profile back, and the commands
// through the dispatcher, with each accepted kind evaluated on the embedded engine.
#include "memory/dq_rule_store.hpp"
#include "memory/quality_store.hpp"
#include "pipeline/dq_evaluation.hpp"
#include "quality/accepted_rule.hpp"
#include "quality/profile_reader.hpp"
#include "quality/rule_suggestions.hpp"
#include "session_runtime.hpp"
#include "suggestion_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <thread>

namespace varnoth {
namespace {

using quality::ColumnProfile;
using quality::TableProfile;
using testing::SessionRuntime;

ColumnProfile column(const std::string& name, const std::string& type) {
    ColumnProfile c;
    c.name = name;
    c.data_type = type;
    return c;
}

std::vector<quality::TopValue> tops(std::initializer_list<const char*> values) {
    std::vector<quality::TopValue> out;
    for (const char* v : values) out.push_back({v, 1});
    return out;
}

// expectation -> confidence of the drafts made for a one-column table.
std::map<std::string, double> kinds(const ColumnProfile& c, std::optional<uint64_t> rows = std::nullopt) {
    TableProfile t{"t", rows, {}, {}, {c}};
    std::map<std::string, double> out;
    for (const auto& d : quality::suggest_from_table_profile("ds", t)) out[d.expectation] = d.confidence;
    return out;
}

TEST(SuggestionEngine, UniqueConfidenceFollowsTheRatio) {
    struct Case {
        uint64_t distinct;
        std::optional<uint64_t> rows;
        std::optional<double> confidence;
    };
    const Case cases[] = {{99, 100, 0.8},  {199, 200, 0.8750000000000001}, {120, 100, 0.9500000000000002},
                          {98, 100, {}},    {5, std::nullopt, {}},          {0, 100, {}}};
    for (const Case& c : cases) {
        ColumnProfile col = column("v", "BIGINT");
        col.distinct_estimate = c.distinct;
        auto found = kinds(col, c.rows);
        auto it = found.find("unique");
        EXPECT_EQ(it == found.end() ? std::optional<double>() : it->second, c.confidence) << c.distinct;
    }
}

TEST(SuggestionEngine, BetweenWidensByATenthAndWritesTheExactDraft) {
    ColumnProfile c = column("Größe", "DOUBLE");
    c.numeric_summary = quality::NumericSummary{10.0, 110.0, 60.0};
    c.null_rate = 0.001;
    const auto drafts = quality::suggest_from_table_profile("sales", TableProfile{"Sales Orders", {}, {}, {}, {c}});
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(quality::compact_json(memory::record_to_json(drafts[0])),
              R"({"id":"suggest_sales_orders_gr__e_between","dataset_id":"sales","table_name":"Sales Orders",)"
              R"("column_name":"Größe","expectation":"between","confidence":0.7,)"
              R"("rationale":"`Sales Orders.Größe` numeric range 10.000..=110.000 (suggested bounds include 10% slack).",)"
              R"("rule_json":"{\"scope\":\"Sales Orders\",\"expectations\":[{\"id\":\"expect_gr__e_between\",)"
              R"(\"expectation\":\"between\",\"column\":\"Größe\",\"min\":0.0,\"max\":120.0}]}",)"
              R"("suggested_name":"Sales Orders.Größe within observed range","suggested_severity":"warn"})");

    const double inf = std::numeric_limits<double>::infinity();
    for (quality::NumericSummary s : {quality::NumericSummary{5.0, 5.0, {}}, quality::NumericSummary{5.0, {}, {}},
                                      quality::NumericSummary{5.0, inf, {}}}) {
        c.numeric_summary = s;
        EXPECT_TRUE(kinds(c).empty());
    }
    EXPECT_EQ(quality::suggestion_id("Sales Orders", "Customer-ID", "unique"), "suggest_sales_orders_customer_id_unique");
}

TEST(SuggestionEngine, TextDomainsAndPatterns) {
    struct Case {
        const char* type;
        uint64_t distinct;
        std::vector<quality::TopValue> values;
        std::vector<std::string> expected;
    };
    const char* uuid = "0b7e9a4c-1f2d-4c6e-9a11-3c5d7e9f1a2b";
    const Case cases[] = {
        {"VARCHAR", 3, tops({"a", "b", "c"}), {"accepted_values"}},
        {"VARCHAR", 21, tops({"a", "b", "c"}), {}},
        {"BIGINT", 3, tops({"1", "2", "3"}), {}},
        {"VARCHAR", 3, tops({"a", "b"}), {}},
        {"text", 9, tops({" 0b7e9a4c-1f2d-4c6e-9a11-3c5d7e9f1a2b ", uuid}), {"regex"}},
        {"text", 9, tops({"ana@example.com", "bo@x.org"}), {"regex"}},
        {"text", 9, tops({"ana@example.com", uuid}), {}},
        {"text", 9, tops({"ana@example.com", ""}), {}},
        {"text", 9, tops({"@example.com", "x@.com"}), {}},
    };
    for (const Case& c : cases) {
        ColumnProfile col = column("v", c.type);
        col.distinct_estimate = c.distinct;
        col.top_values = c.values;
        std::vector<std::string> got;
        for (const auto& [kind, _] : kinds(col)) got.push_back(kind);
        EXPECT_EQ(got, c.expected) << c.type << " " << c.values[0].value;
    }
    ColumnProfile spaced = column("v", "text");
    spaced.distinct_estimate = 2;
    spaced.top_values = tops({" 0b7e9a4c-1f2d-4c6e-9a11-3c5d7e9f1a2b ", uuid});
    const auto drafts = quality::suggest_from_table_profile("ds", TableProfile{"t", {}, {}, {}, {spaced}});
    ASSERT_EQ(drafts.size(), 2u);
    EXPECT_EQ(drafts[0].rationale, "`t.v` had 2 distinct values across the sample \u2014 treat as a closed domain.");
    EXPECT_EQ(Json::parse(drafts[0].rule_json)["expectations"][0]["values"][0], spaced.top_values[0].value);
    EXPECT_EQ(drafts[1].suggested_name, "t.v matches uuid pattern");
}

TEST(SuggestionEngine, TypeTestAndOrder) {
    for (const char* t : {"INTEGER", "Float64", "DOUBLE PRECISION", "decimal(10,2)", "interval", "point", "REAL"})
        EXPECT_TRUE(quality::is_numeric_type(t)) << t;
    for (const char* t : {"varchar", "timestamp", "boolean", "date", ""}) EXPECT_FALSE(quality::is_numeric_type(t)) << t;

    ColumnProfile b = column("b", "VARCHAR"), a = column("a", "VARCHAR"), id = column("id", "BIGINT");
    b.null_rate = a.null_rate = id.null_rate = 0.0;
    id.distinct_estimate = 10;
    std::vector<std::string> order;
    for (const auto& d : quality::suggest_from_table_profile("ds", TableProfile{"t", 10, {}, {}, {b, a, id}}))
        order.push_back(*d.column_name + ":" + d.expectation);
    EXPECT_EQ(order, (std::vector<std::string>{"id:unique", "a:not_null", "b:not_null", "id:not_null"}));
    EXPECT_TRUE(quality::suggest_from_table_profile("ds", TableProfile{"t", 10, {}, {}, {}}).empty());
}

TEST(ProfileReader, DefaultsOptionalsAndFaults) {
    quality::DataProfile p = quality::read_data_profile(
        R"({"schema_signature":"s","generated_at_iso":"g","tables":[{"name":"t","row_count_estimate":7,"columns":[)"
        R"({"name":"c","data_type":"x","nullable":true,"numeric_summary":{"mean":null},"extra":1}]}]})");
    ASSERT_EQ(p.tables.size(), 1u);
    EXPECT_EQ(p.tables[0].row_count_estimate, 7u);
    EXPECT_TRUE(p.tables[0].time_columns.empty());
    EXPECT_FALSE(p.tables[0].columns[0].numeric_summary->mean);
    EXPECT_TRUE(p.notes.empty());
    EXPECT_EQ(quality::read_data_profile(R"({"schema_signature":"s","generated_at_iso":"g","tables":[{"name":"t",)"
                                         R"("columns":[],"time_columns":[{"column":"d"}]}]})")
                  .tables[0]
                  .time_columns[0]
                  .confidence,
              0.0);

    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {R"({"schema_signature":"s","generated_at_iso":"g"})", "missing field `tables`"},
        {R"({"schema_signature":"s","generated_at_iso":"g","tables":[],"tables":[]})", "duplicate field `tables`"},
        {R"({"schema_signature":"s","generated_at_iso":"g","tables":[7]})", "expected struct TableProfile"},
        {R"({"schema_signature":"s","generated_at_iso":"g","tables":[{"name":"t","columns":[{"name":"c"}]}]})",
         "missing field `data_type`"},
        {R"({"schema_signature":"s","generated_at_iso":"g","tables":[{"name":"t","columns":[],"row_count_estimate":-1}]})",
         "expected u64"},
        {"{\"tables\":", "invalid JSON"},
    };
    for (const Case& c : cases) {
        try {
            quality::read_data_profile(c.text);
            ADD_FAILURE() << c.text;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(ProfileReader, ReadsBackWhatTheProfilerWrites) {
    const quality::DataProfile p = quality::read_data_profile(testing::kItemsProfile);
    EXPECT_EQ(quality::read_data_profile(p.to_stored_text()).to_stored_text(), p.to_stored_text());
}

TEST(AcceptedRule, QuotesNamesAndSampledValuesPerDialect) {
    quality::DqRuleSuggestionDraft d;
    d.rule_json = quality::rule_body("t", Json{{"id", "x"}, {"expectation", "accepted_values"}, {"column", "a\"b"},
                                               {"values", {"O'Brien", "back\\slash"}}});
    EXPECT_EQ(Json::parse(quality::accepted_rule_document(d, sql::Dialect::DuckDb))["assertion_sql"],
              "SELECT COUNT(*) AS violations FROM {{data_sql}} AS suggestion_data WHERE \"a\"\"b\" IS NOT NULL AND "
              "CAST(\"a\"\"b\" AS VARCHAR) NOT IN ('O''Brien', 'back\\slash')");
    EXPECT_EQ(Json::parse(quality::accepted_rule_document(d, sql::Dialect::PostgreSql))["assertion_sql"],
              "SELECT COUNT(*) AS violations FROM {{data_sql}} AS suggestion_data WHERE \"a\"\"b\" IS NOT NULL AND "
              "CAST(\"a\"\"b\" AS TEXT) NOT IN ('O''Brien', E'back\\\\slash')");
    d.rule_json = quality::rule_body("t", Json{{"id", "x"}, {"expectation", "regex"}, {"column", "e`"}, {"pattern", "^a\\.b$"}});
    EXPECT_EQ(Json::parse(quality::accepted_rule_document(d, sql::Dialect::BigQuery))["assertion_sql"],
              "SELECT COUNT(*) AS violations FROM {{data_sql}} AS suggestion_data WHERE `e\\`` IS NOT NULL AND NOT "
              "REGEXP_CONTAINS(CAST(`e\\`` AS STRING), '^a\\\\.b$')");
    d.rule_json = quality::rule_body("t", Json{{"id", "x"}, {"expectation", "unique"}, {"column", "Order ID"}});
    EXPECT_EQ(quality::accepted_rule_document(d, sql::Dialect::DuckDb),
              R"({"checks":[{"id":"x","expectation":"unique","column":"Order ID"}]})");
}

// A stored profile of one table whose five drafts are one of each kind, over a CSV fixture.
class SuggestionCommands : public ::testing::Test {
protected:
    void SetUp() override {
        testing::serve_items(rt, folder.path());
        memory::store_data_profile(rt.kb(), testing::kItemsProfile, "sig-1");
    }

    Json suggest(const std::string& dataset = "shop") {
        return rt.ok("dq_suggest_rules_from_profile", {{"datasetId", dataset}, {"tableName", "items"}});
    }

    std::map<std::string, int64_t> evaluate(const std::string& run, const std::string& sql) {
        return testing::evaluate_rules(rt, run, sql);
    }

    testing::TempDir folder;
    SessionRuntime rt;
};

TEST_F(SuggestionCommands, EachAcceptedKindPassesCleanDataAndFailsAPlantedRow) {
    const Json rows = suggest();
    std::vector<std::string> ids;
    for (const Json& r : rows) ids.push_back(r["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"suggest_items_id_unique", "suggest_items_id_not_null",
                                             "suggest_items_owner_accepted_values", "suggest_items_amount_between",
                                             "suggest_items_email_regex"}));
    EXPECT_EQ(rows[0]["status"], "pending");
    EXPECT_EQ(rows[0]["confidence"], 0.9500000000000002);
    for (const std::string& id : ids) {
        const Json rule = rt.ok("dq_accept_suggestion", {{"id", id}});
        EXPECT_EQ(rule["rule_id"], id);
        EXPECT_EQ(rule["severity"], "warn");
    }
    EXPECT_TRUE(rt.ok("dq_list_rule_suggestions", {{"status", "pending"}}).empty());
    EXPECT_EQ(rt.ok("dq_list_rule_suggestions", {{"status", "accepted"}})[1]["accepted_rule_id"], "suggest_items_id_not_null");

    for (const auto& [rule, passed] : evaluate("clean", "SELECT * FROM items")) EXPECT_EQ(passed, 1) << rule;
    for (const auto& [rule, passed] : evaluate("bad", "SELECT * FROM items_bad")) EXPECT_EQ(passed, 0) << rule;
    EXPECT_EQ(evaluate("bad", "SELECT * FROM items_bad").size(), 5u);
}

TEST_F(SuggestionCommands, LifecycleKeepsStatusAcrossRegeneration) {
    const Json first = suggest();
    const std::string id = "suggest_items_owner_accepted_values";
    EXPECT_TRUE(rt.ok("dq_dismiss_suggestion", {{"id", id}}).get<bool>());
    EXPECT_FALSE(rt.ok("dq_dismiss_suggestion", {{"id", id}}).get<bool>());
    EXPECT_FALSE(rt.ok("dq_dismiss_suggestion", {{"id", "nope"}}).get<bool>());

    const Json again = suggest("other");
    ASSERT_EQ(again.size(), first.size());
    EXPECT_EQ(again[2]["id"], id);
    EXPECT_EQ(again[2]["status"], "dismissed");
    EXPECT_EQ(again[2]["created_at"], first[2]["created_at"]);
    EXPECT_EQ(again[2]["dataset_id"], "other");  // the id holds no dataset, so the row moves
    EXPECT_EQ(rt.ok("dq_list_rule_suggestions", {{"status", "pending"}}).size(), 4u);
    EXPECT_TRUE(rt.ok("dq_list_rule_suggestions", {{"datasetId", "shop"}}).empty());
    EXPECT_EQ(rt.ok("dq_list_rule_suggestions", {{"limit", 0}}).size(), 1u);
    EXPECT_EQ(rt.ok("dq_list_rule_suggestions", {{"limit", -5}}).size(), 1u);
    EXPECT_TRUE(rt.ok("dq_list_rule_suggestions", {{"status", "open"}}).empty());

    EXPECT_EQ(rt.error("dq_accept_suggestion", {{"id", id}}),
              "suggestion " + id + " is already dismissed \u2014 can't accept");
    EXPECT_EQ(rt.ok("dq_accept_suggestion", {{"id", "suggest_items_id_unique"}, {"ruleIdOverride", ""},
                                             {"severityOverride", "block"}})["severity"],
              "block");
    EXPECT_EQ(rt.ok("dq_list_rule_suggestions", {{"status", "accepted"}})[0]["accepted_rule_id"], "");
    EXPECT_EQ(rt.error("dq_accept_suggestion", {{"id", "suggest_items_id_unique"}}),
              "suggestion suggest_items_id_unique is already accepted \u2014 can't accept");
    EXPECT_EQ(rt.error("dq_accept_suggestion", {{"id", "missing"}}), "suggestion missing not found");
}

// Accepting claims the suggestion and stores its rule in one transaction. Another window's
// decision that commits while the acceptance waits to write is what it finds: a suggestion
// dismissed there (or accepted under another rule id) stores no rule here.
TEST_F(SuggestionCommands, ADecisionCommittedWhileTheAcceptanceWaitsIsWhatItFinds) {
    suggest();
    const std::string id = "suggest_items_id_unique";
    struct Case {
        const char* label;
        const char* decision;
        const char* refusal;
    };
    const Case cases[] = {
        {"dismissed", "UPDATE dq_rule_suggestions SET status = 'dismissed' WHERE id = ?1", "dismissed"},
        {"accepted", "UPDATE dq_rule_suggestions SET status = 'accepted', accepted_rule_id = 'theirs' WHERE id = ?1",
         "accepted"},
    };
    for (const Case& c : cases) {
        rt.kb().acquire()->execute("UPDATE dq_rule_suggestions SET status = 'pending' WHERE id = ?1", {id});
        auto window = rt.kb().acquire();
        window->execute("BEGIN IMMEDIATE");
        window->execute(c.decision, {id});
        std::string answer;
        std::thread accepting([&] { answer = rt.error("dq_accept_suggestion", {{"id", id}, {"ruleIdOverride", "mine"}}); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        window->execute("COMMIT");
        accepting.join();
        EXPECT_EQ(answer, "suggestion " + id + " is already " + c.refusal + " \u2014 can't accept") << c.label;
        EXPECT_EQ(rt.kb().acquire()->query_int("SELECT COUNT(*) FROM dq_rules"), 0) << c.label;
    }
}

TEST_F(SuggestionCommands, ARefusedRuleLeavesTheSuggestionPending) {
    // A blank column name: the rule store refuses a not_null check without a column.
    std::string profile = testing::kItemsProfile;
    profile.replace(profile.find("\"name\": \"id\""), 12, "\"name\": \" \"");
    memory::store_data_profile(rt.kb(), profile, "sig-1");
    suggest();
    const std::string id = "suggest_items___not_null";
    EXPECT_EQ(rt.error("dq_accept_suggestion", {{"id", id}}), "checks[0] expectation not_null requires column");
    EXPECT_EQ(rt.ok("dq_list_rule_suggestions", {{"status", "pending"}}).size(), 5u);
    EXPECT_TRUE(memory::list_dq_rules(rt.kb(), 10).empty());
}

TEST_F(SuggestionCommands, ProfileAndTableLookupFailures) {
    EXPECT_EQ(rt.error("dq_suggest_rules_from_profile", {{"datasetId", "d"}, {"tableName", "Items"}}),
              "table `Items` not found in the loaded profile");
    EXPECT_EQ(rt.error("dq_suggest_rules_from_profile", {{"datasetId", "d"}, {"tableName", " items"}}),
              "table ` items` not found in the loaded profile");
    EXPECT_EQ(rt.error("dq_suggest_rules_from_profile",
                       {{"datasetId", "d"}, {"tableName", "items"}, {"schemaSignature", "sig-2"}}),
              "no data_profile found; run the profiler first");
    EXPECT_EQ(rt.ok("dq_suggest_rules_from_profile",
                    {{"datasetId", "d"}, {"tableName", "items"}, {"schemaSignature", "sig-1"}})
                  .size(),
              5u);
    memory::store_data_profile(rt.kb(), R"({"schema_signature":"s","generated_at_iso":"g"})", "sig-1");
    EXPECT_EQ(rt.error("dq_suggest_rules_from_profile", {{"datasetId", "d"}, {"tableName", "items"}}),
              "data_profile JSON could not be parsed: missing field `tables`");

    SessionRuntime empty;
    EXPECT_EQ(empty.error("dq_suggest_rules_from_profile", {{"datasetId", "d"}, {"tableName", "items"}}),
              "no data_profile found; run the profiler first");
    SessionRuntime closed(false);
    for (const char* name : {"dq_list_rule_suggestions", "dq_dismiss_suggestion", "dq_accept_suggestion"})
        EXPECT_EQ(closed.error(name, {{"id", "x"}}), "Knowledge base not initialized") << name;
}

TEST_F(SuggestionCommands, SuggestsFromARealProfile) {
    const char* schema =
        R"({"tables":[{"name":"items","columns":[{"name":"id","data_type":"BIGINT","nullable":false},)"
        R"({"name":"owner","data_type":"VARCHAR","nullable":true},{"name":"email","data_type":"VARCHAR","nullable":true}]}]})";
    rt.ok("profile_data_source", {{"schemaJson", schema}});
    std::set<std::string> ids;
    for (const Json& r : suggest()) ids.insert(r["id"]);
    // The profiler fills no row count, so a sampled table never yields a unique draft.
    EXPECT_EQ(ids, (std::set<std::string>{"suggest_items_id_not_null", "suggest_items_id_between",
                                          "suggest_items_owner_accepted_values", "suggest_items_email_accepted_values",
                                          "suggest_items_email_not_null", "suggest_items_email_regex"}));
}

}  // namespace
}  // namespace varnoth
