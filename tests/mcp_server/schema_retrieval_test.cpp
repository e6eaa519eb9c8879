// Schema retrieval as a pure function: tokens, scoring, pins, limits and the pruned schema.
#include "schema_rag/schema_retrieval.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoth::schema_rag {
namespace {

using Tokens = std::set<std::string>;

// {"tables":[...]} of tables with the given names, each with the given column names.
std::string schema_of(const std::vector<std::pair<std::string, std::vector<std::string>>>& tables) {
    // Columns are all VARCHAR, so only their names can make them structural. Tables keep the order
    // they are given in, which the tests on dropped tables rely on.
    Json list = Json::array();
    for (const auto& [name, columns] : tables) {
        Json cols = Json::array();
        for (const auto& c : columns) cols.push_back({{"name", c}, {"data_type", "VARCHAR"}});
        list.push_back({{"name", name}, {"columns", cols}});
    }
    return Json{{"tables", list}}.dump();
}

// Sets the question alone; pins and synonyms stay empty, so the result comes from token matches or
// the fallback.
SchemaRetrievalResult retrieve(const std::string& schema, const std::string& question) {
    SchemaRetrievalHints hints;
    hints.question = question;
    return retrieve_schema_context(schema, hints);
}

// Reads the names back from the pruned JSON. The index counts tables in that pruned schema, not in
// the schema passed in.
std::vector<std::string> kept_columns(const SchemaRetrievalResult& r, size_t table = 0) {
    std::vector<std::string> out;
    const Json pruned = Json::parse(r.schema_json);
    for (const Json& c : pruned["tables"][table]["columns"]) out.push_back(c["name"]);
    return out;
}

TEST(SchemaRetrieval, TokenizerSplitsLowersAndDropsShortAndStopWords) {
    // In the first case how, many, per and last are dropped as stop words. In the third, ß cuts
    // Straße into stra and a lone e, which is too short to stay, and Ü leaves ber.
    const std::vector<std::pair<std::string, Tokens>> cases = {
        {"How many orders per customer last month?", {"customer", "month", "orders"}},
        {"order_date_2024", {"2024", "date", "order"}},
        {"ÜBER-Straße ORDERS", {"orders", "stra", "ber"}},  // non-ASCII letters separate
        {"id of it", {}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(tokenize(text), expected) << text;
}

TEST(SchemaRetrieval, StructuralColumns) {
    // Ending in id does not decide alone: paid counts as structural, invalid does not. Names match
    // in either case, and a date or time type is enough by itself, as for x with TIMESTAMP.
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"id", "int", true},          {"ID", "int", true},         {"customer_id", "int", true},
        {"order_key", "int", true},   {"row_pk", "int", true},     {"parent_fk", "int", true},
        {"guid", "text", true},       {"rowid", "int", true},      {"paid", "bool", true},
        {"squid_x", "text", false},   {"invalid", "text", false},  {"runtime_ms", "bigint", true},
        {"CreatedBy", "text", true},  {"x", "TIMESTAMP", true},    {"x", "date", true},
        {"amount", "decimal", false},
    };
    for (const auto& [name, type, structural] : cases)
        EXPECT_EQ(is_structural_column(name, type), structural) << name << " " << type;
}

TEST(SchemaRetrieval, ExactAndSubstringMatchesScoreAndExplain) {
    const std::string schema = schema_of({{"orders", {"id"}}, {"customers", {"id"}}, {"misc", {"x"}}});
    // order is only part of orders, so the reason shows the token and the name joined by a tilde.
    // The other two tables score nothing and are dropped.
    SchemaRetrievalResult r = retrieve(schema, "order");
    EXPECT_EQ(r.kept_tables, std::vector<std::string>{"orders"});
    EXPECT_EQ(r.reasons.at("orders"), "matched [order~orders]");
    EXPECT_EQ(r.dropped_tables, (std::vector<std::string>{"customers", "misc"}));

    // orders is an exact match and cust only a substring of customers. By name customers would
    // come first, so the expected order shows that the score decides.
    r = retrieve(schema, "cust orders");
    EXPECT_EQ(r.kept_tables, (std::vector<std::string>{"orders", "customers"}));  // 3 points before 1
    EXPECT_EQ(r.reasons.at("orders"), "matched [orders]");
    EXPECT_EQ(r.reasons.at("customers"), "matched [cust~customers]");
    EXPECT_EQ(r.summary,
              "Schema grounding retained 2 table(s): orders, customers. Pruned 1 additional table(s) to keep the "
              "prompt focused.");
    // The reasons are listed by table name, customers first, while kept_tables stays in score
    // order.
    EXPECT_EQ(r.to_json().dump(),
              Json({{"schema_json", r.schema_json},
                    {"summary", r.summary},
                    {"kept_tables", {"orders", "customers"}},
                    {"dropped_tables", {"misc"}},
                    {"reasons", {{"customers", "matched [cust~customers]"}, {"orders", "matched [orders]"}}}})
                  .dump());
}

TEST(SchemaRetrieval, WithoutAnyScoreTheFirst24ByNameAreKept) {
    std::vector<std::pair<std::string, std::vector<std::string>>> tables;
    // Tables go in from t29 down to t00, so name order and schema order can be told apart. The
    // padding zero keeps text order equal to number order; without it t10 would sort before t2.
    for (int i = 29; i >= 0; --i) tables.push_back({"t" + std::string(i < 10 ? "0" : "") + std::to_string(i), {"c"}});
    // An empty question has no tokens, so no table can score and the fallback by name applies.
    SchemaRetrievalResult r = retrieve(schema_of(tables), "");
    ASSERT_EQ(r.kept_tables.size(), 24u);
    EXPECT_EQ(r.kept_tables.front(), "t00");
    EXPECT_EQ(r.kept_tables.back(), "t23");
    EXPECT_EQ(r.dropped_tables, (std::vector<std::string>{"t29", "t28", "t27", "t26", "t25", "t24"}));  // schema order
    EXPECT_EQ(r.reasons.at("t05"), "fallback (alphabetical, score=0)");
    EXPECT_TRUE(r.summary.ends_with(". Pruned 6 additional table(s) to keep the prompt focused."));
}

TEST(SchemaRetrieval, AtMost24MatchingTablesAndOnlyScoredOnesWhenSomeScore) {
    std::vector<std::pair<std::string, std::vector<std::string>>> tables{{"other", {"x"}}};
    for (int i = 0; i < 30; ++i) tables.push_back({"sales_" + std::to_string(i), {"x"}});
    SchemaRetrievalResult r = retrieve(schema_of(tables), "sales");
    EXPECT_EQ(r.kept_tables.size(), 24u);
    // Of 31 tables 24 stay, so the seven dropped are other and six of the sales tables, although
    // those six match too.
    EXPECT_EQ(r.dropped_tables.size(), 7u);
    EXPECT_EQ(r.dropped_tables.front(), "other") << "a table that scores nothing is not kept beside scored ones";
}

TEST(SchemaRetrieval, ColumnSelectionKeepsSixThenMatchedForcedUpToTwenty) {
    // The columns are added in reverse so that a selection by name cannot pass by just taking the
    // first ones. The last two are structural by name.
    std::vector<std::string> columns;
    for (int i = 29; i >= 0; --i) columns.push_back("col" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    columns.push_back("zeta_id");
    columns.push_back("updated_on");
    SchemaRetrievalHints hints;
    hints.question = "wide";
    // A column pin is written as table, dot, column, and matches without regard to case.
    hints.pinned_columns = {"WIDE.COL29"};
    SchemaRetrievalResult r = retrieve_schema_context(schema_of({{"wide", columns}}), hints);
    // The question matches the table but none of its columns. The first six by name stay, then the
    // pinned col29 and the structural updated_on and zeta_id are added, nine in all.
    EXPECT_EQ(kept_columns(r),
              (std::vector<std::string>{"col00", "col01", "col02", "col03", "col04", "col05", "col29", "updated_on",
                                        "zeta_id"}));

    // Matching columns lead; more than 20 candidates stop at 20.
    std::vector<std::string> many;
    // 25 structural columns and revenue make 26 candidates. revenue is last both in the schema and
    // by name, so only its match moves it to the front and saves it from the cut at 20.
    for (int i = 0; i < 25; ++i) many.push_back("k" + std::to_string(i) + "_id");
    many.push_back("revenue");
    r = retrieve(schema_of({{"wide", many}}), "revenue wide");
    auto kept = kept_columns(r);
    ASSERT_EQ(kept.size(), 20u);
    EXPECT_EQ(kept.front(), "revenue");
}

TEST(SchemaRetrieval, PinsKeepTablesAndColumnsWithoutAMatch) {
    // zz sorts last and is not structural, so it can survive only through a pin.
    const std::string schema = schema_of({{"orders", {"id", "a", "b", "c", "d", "e", "f", "zz"}}, {"audit", {"x"}}});
    SchemaRetrievalHints hints;
    hints.question = "audit";
    // Pinning a column pins its table too: orders has no match with the question, yet it stays and
    // is listed ahead of audit, which does match.
    hints.pinned_columns = {"Orders.ZZ"};
    SchemaRetrievalResult r = retrieve_schema_context(schema, hints);
    EXPECT_EQ(r.kept_tables, (std::vector<std::string>{"orders", "audit"}));
    EXPECT_EQ(r.reasons.at("orders"), "pinned by caller");
    EXPECT_EQ(kept_columns(r), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "id", "zz"}));

    // With only the table pinned, zz has nothing to hold it and drops out, leaving a to f and id.
    hints.pinned_columns.clear();
    hints.pinned_tables = {"ORDERS"};
    r = retrieve_schema_context(schema, hints);
    EXPECT_EQ(r.reasons.at("orders"), "pinned by caller");
    EXPECT_EQ(kept_columns(r).size(), 7u) << "six by name, then the structural id";
}

TEST(SchemaRetrieval, SynonymsExpandOnlyMatchingTermsAndOnlyTheFirst32) {
    const std::string schema = schema_of({{"ledger", {"amount"}}, {"misc", {"x"}}});
    SchemaRetrievalHints hints;
    hints.question = "revenue";
    // The term profit is not a token of the question, so its expansion to ledger is not added and
    // nothing scores.
    hints.synonyms = {{"profit", "ledger"}};
    EXPECT_EQ(retrieve_schema_context(schema, hints).kept_tables, (std::vector<std::string>{"ledger", "misc"}))
        << "no score: fallback by name";
    // Synonyms are applied in one pass in term order. When amount is visited it is not yet a
    // token, so ledger is never added and the reason names amount alone. In the next case cash
    // sorts before revenue, so the chain runs through to ledger.
    hints.synonyms = {{"revenue", "amount"}, {"amount", "ledger"}};  // "amount" is visited before "revenue" adds it
    EXPECT_EQ(retrieve_schema_context(schema, hints).reasons.at("ledger"), "matched [amount]");
    hints.question = "cash";
    hints.synonyms = {{"cash", "revenue"}, {"revenue", "ledger"}};  // a later entry matches an added token
    EXPECT_EQ(retrieve_schema_context(schema, hints).reasons.at("ledger"), "matched [ledger]");
    hints.question = "revenue";
    hints.synonyms.clear();
    // The fillers a100 to a131 sort before revenue and use up the 32 places, whatever order the
    // entries are inserted in.
    for (int i = 0; i < 32; ++i) hints.synonyms["a" + std::to_string(100 + i)] = "unused";
    hints.synonyms["zz_revenue"] = "ledger";  // a term with an underscore never matches
    hints.synonyms["revenue"] = "ledger";     // the 33rd entry in term order
    EXPECT_EQ(retrieve_schema_context(schema, hints).reasons.at("ledger"), "fallback (alphabetical, score=0)");
}

TEST(SchemaRetrieval, UnusableEntriesAndBadSchemas) {
    // Table entries with no name, an empty name, a number as name or no object at all are skipped
    // and not counted as dropped. Inside t the unnamed column and the bare 3 go the same way.
    const std::string schema = R"({"engine_kind":{"k":1},"tables":[{"columns":[]},{"name":""},{"name":7},"x",
        {"name":"t","description":"Monthly revenue","nullable":true,
         "columns":[{"name":"amount"},{"name":""},{"name":"v","data_type":5,"description":"Revenue"},3]}]})";
    SchemaRetrievalResult r = retrieve(schema, "revenue");
    EXPECT_EQ(r.kept_tables, std::vector<std::string>{"t"});
    EXPECT_TRUE(r.dropped_tables.empty());
    // v leads amount because its description matches, but descriptions and nullable are not
    // written out. A data type that is absent or not a string becomes unknown, and engine_kind is
    // copied even when it is an object.
    EXPECT_EQ(r.schema_json,
              R"({"engine_kind":{"k":1},"tables":[{"name":"t","columns":[{"name":"v","data_type":"unknown"},)"
              R"({"name":"amount","data_type":"unknown"}]}]})");

    // Text that is not JSON, a top level that is not an object and tables that is not an array all
    // give the same empty result instead of an exception.
    for (const std::string& bad : {std::string("not json"), std::string("[1]"), std::string(R"({"tables":{}})")}) {
        r = retrieve(bad, "revenue");
        EXPECT_EQ(r.schema_json, R"({"engine_kind":null,"tables":[]})") << bad;
        EXPECT_EQ(r.summary, "No tables matched; the SQL generator has limited context.");
        EXPECT_TRUE(r.kept_tables.empty() && r.dropped_tables.empty() && r.reasons.empty());
    }
    // An empty table list is still a valid schema, so engine_kind survives here, whereas a bad
    // schema gets null.
    EXPECT_EQ(retrieve(R"({"engine_kind":"duckdb","tables":[]})", "x").schema_json,
              R"({"engine_kind":"duckdb","tables":[]})");
}

}  // namespace
}  // namespace varnoth::schema_rag
