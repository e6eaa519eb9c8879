// The context tools as steps: the run's bundle, and keyword search over the document corpus.
#include "agent_fixture.hpp"
#include "memory/workspace_docs_store.hpp"

namespace varnoth::testing {
namespace {

using ContextTools = AgentTest;

TEST_F(ContextTools, AssembleBuildsTheBundleForTheRunGoalAndRequestSchema) {
    // One plan with two calls of the same tool: each step(id) below runs the next one. The second
    // differs only by a rag_query that matches nothing.
    reply(director_plan({tool("context.assemble"), tool("context.assemble", {{"rag_query", "nothing matches zz"}})}));
    const std::string id = create("amount of orders")["run_id"];
    Json view = step(id);
    ASSERT_EQ(view["steps"][0]["status"], "completed") << view["last_error"];
    Json bundle = Json::parse(view["steps"][0]["output_json"].get<std::string>());
    EXPECT_EQ(bundle["schema_json"], kSchema);
    ASSERT_FALSE(bundle["rag_snippets"].empty());  // the schema's own passage matches the goal
    EXPECT_EQ(bundle["rag_snippets"][0]["source_ref"], "schema::orders");
    // The second artifact of a step holds its record, with the summary and the rationale; the
    // tool's own result is in output_json.
    Json record = Json::parse(view["steps"][0]["artifacts"][1]["payload_json"].get<std::string>());
    // No dataset is written to the catalogue in this test, hence the zero. The other two values
    // are taken from the bundle, so the record has to agree with the output it describes.
    EXPECT_EQ(record["summary"], Json({{"dataset_count", 0},
                                       {"rag_hits", bundle["rag_snippets"].size()},
                                       {"schema_signature", bundle["schema_signature"]}}));
    EXPECT_EQ(record["rationale"], "Catalog + schema + lexical RAG snippets assembled");

    Json second = step(id);
    ASSERT_EQ(second["status"], "completed") << second["last_error"];
    // The goal is the same as in the first step, which did find a passage. An explicit rag_query
    // is therefore searched in place of the goal, and no hits give an empty array, not null.
    EXPECT_EQ(Json::parse(second["steps"][1]["output_json"].get<std::string>())["rag_snippets"], Json::array());
}

TEST_F(ContextTools, RetrieveDocumentsClampsItsLimitAndMatchesLiterally) {
    memory::upsert_unstructured_artifact(*kb_, {"doc1", "Doc", "text/plain", "file:///doc", "body"});
    std::vector<memory::ChunkWrite> chunks;
    // Sixty chunks contain "margin", more than the cap of 50, so the case asking for 500 shows the
    // clamp and not the size of the corpus.
    for (int i = 0; i < 60; ++i) chunks.push_back({i, "margin 100% of " + std::to_string(i), "{}"});
    memory::replace_unstructured_chunks(*kb_, "doc1", chunks);
    struct Case {
        const char* label;
        Json input;
        std::string status;
        size_t hits;
        std::string error;
    };
    const Case cases[] = {
        {"default limit 8", {{"query", "margin"}}, "completed", 8, ""},
        {"limit 0 asks for 1", {{"query", "margin"}, {"limit", 0}}, "completed", 1, ""},
        {"limit 500 asks for 50", {{"query", "margin"}, {"limit", 500}}, "completed", 50, ""},
        {"a fraction counts as absent", {{"query", "margin"}, {"limit", 2.5}}, "completed", 8, ""},
        {"% matches itself", {{"query", "100%"}, {"limit", 3}}, "completed", 3, ""},
        {"no match is an empty list", {{"query", "absent words"}}, "completed", 0, ""},
        {"blank query", {{"query", "   "}}, "failed", 0, "query cannot be empty"},
        {"query of another type", {{"query", 7}}, "failed", 0, "context.retrieve_documents requires query"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        reply(director_plan({tool("context.retrieve_documents", c.input)}));
        Json view = step(create("documents")["run_id"]);
        ASSERT_EQ(view["status"], c.status) << view["last_error"];
        if (c.status == "failed") {
            EXPECT_EQ(view["last_error"], c.error);
            // A failed step has been checked by its message, so the parsing of its output below is
            // skipped.
            continue;
        }
        Json hits = Json::parse(view["steps"][0]["output_json"].get<std::string>());
        ASSERT_TRUE(hits.is_array());
        EXPECT_EQ(hits.size(), c.hits);
        Json record = Json::parse(view["steps"][0]["artifacts"][1]["payload_json"].get<std::string>());
        EXPECT_EQ(record["summary"], Json({{"hit_count", c.hits}}));
    }
}

// The second tool is planned without input, so its SQL has to come from the output of the step
// before it.
TEST_F(ContextTools, SqlRewriteFeedsTheNextStepsSql) {
    reply(director_plan({tool("sql.rewrite", {{"sql", "select id from orders;"}}), tool("validate_sql_plan")}));
    const std::string id = create("q")["run_id"];
    // Given after the run is created, because the plan's reply serves the creation and this one
    // serves the rewrite step. The fence around the SQL must be gone from the step's output.
    reply("```sql\nSELECT id FROM orders\n```");
    Json view = step(id);
    ASSERT_EQ(view["steps"][0]["status"], "completed") << view["last_error"];
    EXPECT_EQ(output_of(view), Json({{"sql", "SELECT id FROM orders"}, {"rationale", "LLM rewrite under generate_sql guardrails"}}));
    // The request body is searched as raw JSON text, where a line feed is written as a backslash
    // and an n; that is why the backslashes are doubled here.
    EXPECT_NE(model_requests().back().body.find(
                  "Improve readability without changing semantics.\\n\\nRewrite this SQL (preserve semantics, return one SQL block only):"),
              std::string::npos)
        << model_requests().back().body;
    Json validated = step(id);
    ASSERT_EQ(validated["status"], "completed") << validated["last_error"];
    // The upper-case SELECT without a semicolon is the rewritten text, not the SQL the plan was
    // given.
    EXPECT_EQ(output_of(validated, 1)["sql"], "SELECT id FROM orders");
    EXPECT_EQ(run_tool("sql.rewrite", Json::object())["last_error"], "sql.rewrite requires sql");
}

}  // namespace
}  // namespace varnoth::testing
