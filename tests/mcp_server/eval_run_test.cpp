// The Ask flow's schema grounding over a stored semantic layer, and evaluation runs through reasoned
// generation against the loopback model fake, with the extract and match rules as tables.
#include "common/crypto.hpp"
#include "memory/workspace_docs_store.hpp"
#include "nl2sql/eval_run.hpp"
#include "nl2sql_fixture.hpp"

#include <nlohmann/json.hpp>

#include <regex>

namespace varnoth::testing {
namespace {

// Amount occurs in orders and ledger, customers shares no column name with them, and audit is
// related to nothing. The exact text matters as well, because its hash is the key under which the
// semantic layer is stored.
const std::string kShopSchema = R"({"tables":[)"
                                R"({"name":"orders","columns":[{"name":"customer_id","data_type":"INT"},{"name":"amount","data_type":"DECIMAL"}]},)"
                                R"({"name":"customers","columns":[{"name":"id","data_type":"INT"},{"name":"name","data_type":"TEXT"}]},)"
                                R"({"name":"ledger","columns":[{"name":"amount","data_type":"DECIMAL"}]},)"
                                R"({"name":"audit","columns":[{"name":"note","data_type":"TEXT"}]}]})";

class SchemaGroundingTest : public Nl2SqlFixture {
protected:
    // Stores a join from orders to customers and a synonym from Revenue to amount. Both are found
    // again only through the signature given here.
    void seed_layer(const std::string& signature) {
        ok("upsert_semantic_join", {{"joinId", "j"}, {"schemaSignature", signature}, {"leftTable", "orders"},
                                    {"leftKey", "customer_id"}, {"rightTable", "customers"}, {"rightKey", "id"},
                                    {"cardinality", "many_to_one"}});
        ok("upsert_semantic_synonym",
           {{"synonymId", "s1"}, {"schemaSignature", signature}, {"term", "Revenue"}, {"canonical", "amount"}});
    }
    Json ground(const std::string& schema, const std::string& question) {
        return ok("retrieve_schema_context", {{"schema", schema}, {"question", question}});
    }
};

// No table or column is called revenue. The synonym turns it into amount, which matches orders and
// ledger; the stored join then pins customers although nothing in it matched. Audit has neither
// link and is dropped.
TEST_F(SchemaGroundingTest, SemanticLayerPinsJoinTablesAndWidensTheQuestion) {
    seed_layer(crypto::sha256_hex(kShopSchema));
    Json r = ground(kShopSchema, "revenue");
    EXPECT_EQ(r["kept_tables"], Json({"orders", "customers", "ledger"}));
    EXPECT_EQ(r["dropped_tables"], Json({"audit"}));
    EXPECT_EQ(r["reasons"].dump(), Json({{"customers", "pinned by caller"},
                                         {"ledger", "matched [amount]"},
                                         {"orders", "matched [amount]"}})
                                       .dump());
    // Within orders the matched amount now stands before customer_id, the reverse of the input.
    // The engine kind is written as null because the input has none.
    EXPECT_EQ(r["schema_json"],
              R"({"engine_kind":null,"tables":[{"name":"orders","columns":[{"name":"amount","data_type":"DECIMAL"},)"
              R"({"name":"customer_id","data_type":"INT"}]},{"name":"customers","columns":[{"name":"id","data_type":"INT"},)"
              R"({"name":"name","data_type":"TEXT"}]},{"name":"ledger","columns":[{"name":"amount","data_type":"DECIMAL"}]}]})");

    // One byte more is another signature: no layer, the question alone.
    r = ground(kShopSchema + " ", "revenue");
    // Without the synonym the question matches nothing, so all four tables are kept, in
    // alphabetical order.
    EXPECT_EQ(r["kept_tables"], Json({"audit", "customers", "ledger", "orders"})) << "fallback by name";
}

TEST_F(SchemaGroundingTest, AnswersWithoutAKnowledgeBase) {
    // Starts the app without a knowledge base. Grounding then works from the question alone, which
    // here names a table.
    app(false);
    Json r = ground(kShopSchema, "ledger");
    EXPECT_EQ(r["kept_tables"], Json({"ledger"}));
    // Lists the keys in the order they are iterated, so this pins the order of the answer's fields
    // as well as their names.
    EXPECT_EQ(std::vector<std::string>({"schema_json", "summary", "kept_tables", "dropped_tables", "reasons"}),
              [&] {
                  std::vector<std::string> keys;
                  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
                  return keys;
              }());
}

TEST(EvalRules, ExtractFirstSqlBlock) {
    // The first closed block tagged sql wins, in any case, so a python block before it is skipped
    // and a second sql block is ignored. With no such block the fence lines are removed and the
    // remaining text is trimmed, with CRLF turned into LF.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Here it is:\n```SQL\n  SELECT 1\n```\nDone. ```sql SELECT 2```", "SELECT 1"},
        {"```sqlite\nSELECT 1\n```", "ite\nSELECT 1"},
        {"```python\nx\n```\n```Sql\nSELECT 3\n```", "SELECT 3"},
        {"```sql\nSELECT a\r\nFROM t\n", "SELECT a\nFROM t"},          // never closed: line cleaning
        {"```\nSELECT a\n   ```\n", "SELECT a"},                        // untagged fences: line cleaning
        {"SELECT * FROM t;\n", "SELECT * FROM t;"},
        {"\u3000SELECT 1\u00a0", "SELECT 1"},                            // Unicode white space
        {"", ""},
    };
    for (const auto& [text, sql] : cases) EXPECT_EQ(extract_first_sql_block(text), sql) << text;
}

TEST(EvalRules, SqlMatches) {
    struct Case {
        std::string generated, expected;
        bool pass;
    };
    // Both sides are compared after folding case, accented letters included, and runs of white
    // space; a trailing semicolon still counts as a difference. When no expectation is given, the
    // SQL passes if there is some and it does not contain the word error in any case. An
    // expectation of spaces only is still compared, so SELECT 1 fails against it.
    const std::vector<Case> cases = {
        {"select  id\nFROM t", "SELECT id FROM t", true},
        {"SELECT ÉTAT FROM t", "select état from t", true},
        {"SELECT id FROM t;", "SELECT id FROM t", false},
        {"", "   ", true},  // spaces only normalise to nothing
        {"SELECT 1", "   ", false},
        {"SELECT error_code FROM t", "", false},
        {"SELECT ERROR FROM t", "", false},
        {"SELECT id FROM t", "", true},
        {"", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(sql_matches(c.generated, c.expected), c.pass) << c.generated << " | " << c.expected;
}

class EvalRunTest : public Nl2SqlFixture {
protected:
    // The question is the same for every case; tests vary the id, the signature that selects the
    // stored schema, and the expected SQL.
    void add_case(const std::string& id, const std::string& signature, const std::string& expected) {
        ok("upsert_eval_case", {{"case", {{"case_id", id}, {"question", "list employee ids"},
                                          {"schema_signature", signature}, {"expected_sql", expected},
                                          {"category", "basic"}, {"created_at", ""}}}});
    }
    Json run(const std::string& id, const std::string& tag) { return ok("run_eval_case", {{"caseId", id}, {"runTag", tag}}); }
};

TEST_F(EvalRunTest, RunsScoreStoreAndReturnTheVerdict) {
    app();
    const std::string signature = crypto::sha256_hex(kEmployeesSchema);
    // Stores the schema under its own hash, which the case carries as its signature. The run finds
    // the schema that way, and the trace check below confirms that it was used.
    memory::rewrite_semantic_model(kb(), signature, [](const auto&) { return kEmployeesSchema; });
    // Lower-case keywords and a double space make the first run pass only if both sides are
    // normalised.
    add_case("c1", signature, "select id  from employees");
    // The fake model gives its replies in order, one for each run: the first matches the
    // expectation, the second selects another column and fails.
    reply(sql_reply("SELECT id FROM employees"));
    reply(sql_reply("SELECT name FROM employees"));
    Json first = run("c1", "nightly");
    Json second = run("c1", "nightly");

    const std::regex hex16("[0-9a-f]{16}");
    ASSERT_TRUE(std::regex_match(first["result_id"].get<std::string>(), hex16));
    // Repeating a case under the same tag adds a new result and does not overwrite the earlier
    // one, so two rows are counted below.
    EXPECT_NE(first["result_id"], second["result_id"]);
    // The returned created_at is empty, while the stored row has a real timestamp, as the LIKE
    // pattern below checks.
    EXPECT_EQ(first.dump(), Json({{"result_id", first["result_id"]}, {"case_id", "c1"}, {"run_tag", "nightly"},
                                  {"pass", true}, {"generated_sql", "SELECT id FROM employees"},
                                  {"trace_id", first["trace_id"]}, {"iterations", 1}, {"dry_run_ok", nullptr},
                                  {"soft_warnings", nullptr}, {"created_at", ""}})
                                .dump());
    EXPECT_EQ(second["pass"], false);
    EXPECT_EQ(sent(0)["messages"].back()["content"], "list employee ids");
    // The run's id is generation's request id, and the stored schema grounded it.
    Json trace = ok("get_latest_reasoning_trace", {{"requestId", first["result_id"]}});
    EXPECT_EQ(trace["trace"]["trace_id"], first["trace_id"]);
    EXPECT_EQ(trace["trace"]["schema_signature"], signature);

    EXPECT_EQ(count("SELECT COUNT(*) FROM nl_sql_eval_results WHERE run_tag = 'nightly' AND case_id = 'c1' AND "
                    "dry_run_ok IS NULL AND soft_warnings IS NULL AND created_at LIKE '20__-__-__ __:__:__'"),
              2);
    // Both runs are stored, but only the first one passed.
    EXPECT_EQ(count("SELECT SUM(pass) FROM nl_sql_eval_results"), 1);
}

TEST_F(EvalRunTest, WithoutAStoredModelTheSchemaIsEmptyAndNoSqlStillStoresARow) {
    app();
    add_case("c2", "no-model", "");
    // Generation asks the model up to three times, so three failing replies are needed to use up
    // the attempts; the run then reports three iterations.
    for (int i = 0; i < 3; ++i) model().script_chat({500, "{}"});
    Json r = run("c2", "t");
    EXPECT_EQ(r["generated_sql"], "");
    EXPECT_EQ(r["pass"], false);
    EXPECT_EQ(r["iterations"], 3);
    Json trace = ok("get_latest_reasoning_trace", {{"requestId", r["result_id"]}});
    // With no model stored under the signature, the schema handed to generation is an empty
    // object, and the trace carries the hash of that text.
    EXPECT_EQ(trace["trace"]["schema_signature"], crypto::sha256_hex("{}"));
    // A run that yields no SQL is recorded as a failed result, so it still shows up among the
    // scores.
    EXPECT_EQ(count("SELECT COUNT(*) FROM nl_sql_eval_results WHERE generated_sql = '' AND pass = 0"), 1);
}

TEST_F(EvalRunTest, RefusalsStoreNothing) {
    app(false);
    EXPECT_EQ(error("run_eval_case", {{"caseId", "c1"}, {"runTag", "t"}}), "Knowledge base not initialized");
    // The knowledge base is put in place while the app runs, and add_case needs it there, so this
    // line has to come first.
    runtime_->app->knowledge_base->set(std::make_shared<KnowledgeBase>(kb()));
    add_case("c1", "sig", "");
    // Case ids are matched with their case: c1 exists, C1 does not.
    EXPECT_EQ(error("run_eval_case", {{"caseId", "C1"}, {"runTag", "t"}}), "Eval case C1 not found");
    // Both refusals come before generation, so the model was not called and no result was written.
    EXPECT_EQ(model().request_count(), 0u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM nl_sql_eval_results"), 0);
}

}  // namespace
}  // namespace varnoth::testing
