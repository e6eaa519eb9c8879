/*
 * Checks the drafting commands, which turn a plain-language intent into a JSON artifact that
 * satisfies a named contract schema. Tests queue model replies first, run a command, then read the
 * requests the fake model received. A reply that fails validation leads to one repair request
 * quoting the schema, the violation and the reply; a second invalid reply ends the draft with an
 * error. A successful draft answers with a pair: the artifact as formatted text and a list of
 * notes. The DraftPrompts tests call the prompt builders directly and need no runtime.
 */
#include "common/error.hpp"
#include "drafting/form_drafts.hpp"
#include "drafting/nl_contracts.hpp"
#include "drafting_fixture.hpp"
#include "memory/llm_usage_store.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoth::testing {
namespace {

// The lookup result is dereferenced unchecked, so id must name a known contract. Taking the schema
// from the same source as the prompts keeps the expected texts in step with it.
std::string schema(const char* id) { return std::string(*drafting::nl_contract_schema(id)); }

class DraftingTest : public DraftingFixture {
protected:
    // Lists the operation names of logged model calls, oldest first, so the number of entries is
    // also the number of calls recorded. It reads the knowledge base, so a test has to ask for a
    // dispatcher that has one.
    std::vector<std::string> usage_operations() {
        auto rows = kb().acquire()->query("SELECT operation FROM llm_usage_logs ORDER BY id");
        std::vector<std::string> ops;
        while (rows.next()) ops.push_back(rows.text("operation"));
        return ops;
    }
};

TEST_F(DraftingTest, ValidFirstReplyInProseKeepsTheModelsKeyOrderAndMakesOneCall) {
    auto& d = dispatcher(true);
    // The object sits in a fenced block between two pieces of prose and has uneven spacing, so it
    // must be found in the reply and formatted anew.
    reply("Here you go:\n```json\n{\"scope\":\"orders\",   \"expectations\":[{\"id\":\"e1\",\"expectation\":\"not_null\","
          "\"column\":\"id\"}],\"severity_default\":\"warn\"}\n```\nDone.");
    Json result = call_ok(d, "draft_dq_rule_from_nl", {{"intent", "ids must be set"}});
    ASSERT_TRUE(result.is_array());
    ASSERT_EQ(result.size(), 2u);
    // The artifact is a JSON string holding indented text, not a nested object. scope stays ahead
    // of expectations, as the model wrote it.
    EXPECT_EQ(result[0], "{\n  \"scope\": \"orders\",\n  \"expectations\": [\n    {\n      \"id\": \"e1\",\n"
                         "      \"expectation\": \"not_null\",\n      \"column\": \"id\"\n    }\n  ],\n"
                         "  \"severity_default\": \"warn\"\n}");
    // No repair took place, so there are no notes.
    EXPECT_EQ(result[1], Json::array());

    auto requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    // No context: an empty dialect note, no table, no columns.
    EXPECT_EQ(requests[0][0]["content"],
              "You design data-quality rules for Varnoth. \nReply ONLY with a single JSON object satisfying this "
              "schema:\n" +
                  schema("dq_rule_v1") +
                  "\n\nPick the simplest expectation that matches the user intent. Use one of: not_null, unique, "
                  "row_count_min, row_count_max, accepted_values, between, regex, freshness, sql. Set scope to a "
                  "pipeline id, dataset id, tag, or 'global'. Set severity_default to 'block' only when the user "
                  "explicitly says it should fail the run; default to 'warn'. Set name_suggestion to a short human "
                  "label.");
    EXPECT_EQ(requests[0][1]["content"], "Intent:\nids must be set\n\nTable: (unspecified)\nColumns: (unknown)");
    EXPECT_EQ(usage_operations(), std::vector<std::string>{"draft_dq_rule_from_nl"});
}

TEST_F(DraftingTest, InvalidThenValidMakesExactlyOneRepairCall) {
    auto& d = dispatcher(true);
    // The spaces at both ends matter: the repair prompt below is expected to quote the reply
    // untrimmed.
    const std::string first = " {\"casts\":[{\"column\":\"amount\"}]} ";
    reply(first);
    reply(R"({"casts":[{"column":"amount","to_type":"DOUBLE"}]})");
    Json result = call_ok(d, "draft_wrangle_patch_from_nl",
                          {{"intent", "amount as number"}, {"context", {{"dataset_id", "ds1"}, {"columns", {"amount", "id"}}}}});
    // /casts/0 points at the first element of casts, which has a column but no to_type.
    const std::string violation = "/casts/0: Missing required property 'to_type'.";
    // A successful repair is not silent: the original violation comes back as a note beside the
    // artifact.
    EXPECT_EQ(result[1], Json::array({"Initial response repaired: " + violation}));

    auto requests = sent();
    ASSERT_EQ(requests.size(), 2u);
    const std::string prompt = "Intent:\namount as number\n\nDataset: ds1\nColumns: amount, id";
    EXPECT_EQ(requests[0][1]["content"], prompt);
    ASSERT_EQ(requests[1].size(), 3u);  // system, the prompt again, the repair text
    EXPECT_EQ(requests[1][0], requests[0][0]);
    EXPECT_EQ(requests[1][1]["content"], prompt);
    // The failed reply is quoted inside a user message and not sent as an assistant turn, which is
    // why the request has three messages.
    EXPECT_EQ(requests[1][2]["role"], "user");
    EXPECT_EQ(requests[1][2]["content"],
              "Your previous response did not satisfy the JSON schema for `wrangle_patch_v1`. Schema:\n" +
                  schema("wrangle_patch_v1") + "\n\nValidator error:\n" + violation + "\n\nPrevious response:\n" +
                  first + "\n\nReply ONLY with a corrected JSON object that satisfies the schema. No prose, no markdown.");
    // The repair is logged as a call of its own, under the same operation name as the first.
    EXPECT_EQ(usage_operations(), (std::vector<std::string>{"draft_wrangle_patch_from_nl", "draft_wrangle_patch_from_nl"}));
}

TEST_F(DraftingTest, RepairCallIsRoutedOneClassHigher) {
    auto& d = dispatcher(false);
    // Switches the provider after the dispatcher exists; the next command reads the new settings.
    // Replies must then be queued on the OpenAI fake, since reply() feeds only the Ollama one.
    state_->config().set(config_for("openai", "gpt-4o-mini"));
    auto& model = fake(Kind::OpenAi);
    // This cast lacks to_type and so forces the repair, while the empty casts list in the next
    // reply is valid.
    model.script_chat({200, model.chat_reply(R"({"casts":[{"column":"a"}]})")});
    model.script_chat({200, model.chat_reply(R"({"casts":[]})")});
    call_ok(d, "draft_wrangle_patch_from_nl", {{"intent", "x"}, {"context", {{"dataset_id", "d"}, {"columns", Json::array()}}}});
    // Complexity hint 0 keeps the small prompt on the light tier; the repair's hint 1 moves it up.
    std::vector<std::string> models;
    for (const auto& r : model.requests()) models.push_back(Json::parse(r.body)["model"]);
    EXPECT_EQ(models, (std::vector<std::string>{"gpt-4o-mini", "gpt-4o"}));
    // Both the first call and the repair ask the provider for a JSON object.
    for (const auto& r : model.requests())
        EXPECT_EQ(Json::parse(r.body)["response_format"], Json::parse(R"({"type":"json_object"})"));
}

TEST_F(DraftingTest, FailuresEndTheDraftWithoutFurtherCalls) {
    auto& d = dispatcher(false);  // no knowledge base: drafting still works
    // The context is complete, so the failures below come from the replies and not from the
    // arguments.
    const Json mapping_context = {{"source_dataset_id", "s"}, {"target_dataset_id", "t"}, {"source_layer", "raw"},
                                  {"target_layer", "silver"}, {"source_columns", Json::array()},
                                  {"target_columns", Json::array()}};
    // Two invalid replies: the second reply's violations are reported.
    reply("no json at all");
    // The value "m" has one character where the schema wants at least three. The error must name
    // this and not the absence of JSON in the first reply.
    reply(R"({"mapping_id":"m"})");
    std::string error = call_error(d, "draft_mapping_from_nl", {{"intent", "copy"}, {"context", mapping_context}});
    EXPECT_EQ(error.rfind("LLM did not return valid mapping_spec_v1: /mapping_id: String should be no fewer than 3", 0), 0u) << error;
    // The count runs on through the whole test: two here, three after the failing call, and still
    // three after the cases that send nothing.
    EXPECT_EQ(fake(Kind::Ollama).request_count(), 2u);

    // A failing first call is passed on and not repaired.
    fake(Kind::Ollama).script_chat({500, "boom"});
    error = call_error(d, "draft_mapping_from_nl", {{"intent", "copy"}, {"context", mapping_context}});
    EXPECT_EQ(error.rfind("Ollama API Error: ", 0), 0u) << error;
    EXPECT_EQ(fake(Kind::Ollama).request_count(), 3u);

    // Bad arguments fail before any call.
    EXPECT_NE(call_error(d, "draft_dq_rule_from_nl", {{"intent", "x"}, {"context", {{"table", "t"}, {"columns", Json::array()}}}})
                  .find("missing field `dialect_note`"),
              std::string::npos);
    // context is required for this command, whereas the rule draft also runs without one.
    EXPECT_NE(call_error(d, "draft_wrangle_patch_from_nl", {{"intent", "x"}}).find("context"), std::string::npos);
    // A single string is not accepted in place of a list of columns.
    EXPECT_NE(call_error(d, "draft_wrangle_patch_from_nl", {{"intent", "x"}, {"context", {{"dataset_id", "d"}, {"columns", "a"}}}})
                  .find("invalid type"),
              std::string::npos);
    EXPECT_EQ(fake(Kind::Ollama).request_count(), 3u);

    // An unknown contract makes no call at all.
    auto access = drafting::ModelAccess{*state_, state_->config().get(), nullptr};
    try {
        // Called directly so that the contract id can be chosen freely.
        drafting::generate_nl_artifact("p", "op", "pipeline_spec_v3", "s", access);
        // Records the failure without leaving the test, so the request count below is checked as
        // well.
        ADD_FAILURE() << "unknown contract accepted";
    } catch (const InvalidInput& e) {
        EXPECT_STREQ(e.what(), "unknown nl contract: pipeline_spec_v3");
    }
    EXPECT_EQ(fake(Kind::Ollama).request_count(), 3u);
}

TEST_F(DraftingTest, AReplyOfMoreValuesThanAnyDraftIsNotRead) {
    auto& d = dispatcher(false);
    // The casts part would be a valid patch by itself, so what stops this reply is the number of
    // values in pad.
    std::string swollen = R"({"casts":[{"column":"a","to_type":"DOUBLE"}],"pad":[)";
    // Adds 1,048,576 zeros, each with a comma, or about two million characters.
    for (size_t i = 0; i < (size_t{1} << 20); ++i) swollen += "0,";
    // Turns the last comma into the closing bracket, which keeps the text well-formed JSON.
    swollen.back() = ']';
    swollen += "}";
    reply(swollen);
    // Not read, so repaired; the repair prompt shows the model its reply, far past a query's budget.
    const std::string error =
        call_error(d, "draft_wrangle_patch_from_nl", {{"intent", "x"}, {"context", {{"dataset_id", "d"}, {"columns", Json::array()}}}});
    // The repair prompt contains the whole swollen reply, so the budget check refuses it before
    // anything is sent. That is why the fake has seen one request and not two.
    EXPECT_EQ(error.rfind("LLM budget limit exceeded: ", 0), 0u) << error;
    EXPECT_EQ(fake(Kind::Ollama).request_count(), 1u);
}

TEST_F(DraftingTest, OfflineStubReplyIsRefusedAfterOneRepair) {
    auto& d = dispatcher(false);
    // Works on a copy and sets it back whole, so the other settings keep their values.
    LlmConfig stub = state_->config().get();
    stub.provider = "local_embedded";
    state_->config().set(stub);
    // A null context is accepted like an absent one, so the error concerns the reply and not the
    // arguments.
    EXPECT_EQ(call_error(d, "draft_dq_rule_from_nl", {{"intent", "x"}, {"context", nullptr}}),
              "LLM did not return valid dq_rule_v1: LLM response did not contain valid JSON object");
}

TEST(DraftPrompts, WrangleAndMappingTemplates) {
    auto wrangle = drafting::wrangle_patch_prompts("fix", {"ds", {}});
    EXPECT_EQ(wrangle.user, "Intent:\nfix\n\nDataset: ds\nColumns: (unknown)");
    EXPECT_EQ(wrangle.system,
              "You design wrangle patches (cleanup actions on a dataset) for Varnoth. Reply ONLY with a single JSON "
              "object satisfying this schema:\n" +
                  schema("wrangle_patch_v1") +
                  "\n\nUse `casts` for type changes (`{column, to_type}`). Use `reshapes` with op=rename / drop / "
                  "fill_nulls (rename needs new_name; fill_nulls needs fill_value). You may include both `casts` and "
                  "`reshapes`. Reference only columns from the supplied list.");

    // The values are the source and target ids, their layers, then the source and target columns.
    // The source columns are left empty on purpose.
    drafting::MappingDraftContext m{"src", "tgt", "bronze", "gold", {}, {"a", "b"}};
    auto mapping = drafting::mapping_prompts("map it", m);
    // With no columns, the mapping prompt leaves the place blank after the colon, where the
    // wrangle prompt writes (unknown).
    EXPECT_EQ(mapping.user,
              "Intent:\nmap it\n\nSource: src (layer=bronze)\nSource columns: \nTarget: tgt (layer=gold)\nTarget "
              "columns: a, b");
    // The three escaped bytes near the end are a dash in UTF-8. The space after them ends the last
    // hex escape, which would otherwise take in any hex digits that followed.
    EXPECT_EQ(mapping.system,
              "You design source-to-target mapping specs for Varnoth. Reply ONLY with a single JSON object "
              "satisfying this schema:\n" +
                  schema("mapping_spec_v1") +
                  "\n\nUse op values: cast, rename, drop, fill_nulls, derive_sql. For derive_sql, set expression_sql "
                  "to a single SQL expression (no SELECT, no FROM). Set merge.strategy to one of: append, upsert, "
                  "scd2 \xE2\x80\x94 pick append unless the user describes a key or history. Always set version=1. Use "
                  "the provided source/target dataset ids and layers verbatim.");
}

TEST(DraftPrompts, ColumnListsKeepEveryNameInPlace) {
    // An empty name still takes its place in the list, first or not.
    struct Case {
        std::vector<std::string> columns;
        const char* listed;
    };
    // Only a list with no entries gives (unknown); one empty name gives empty text. Separators
    // depend on position and not on whether any text came before, so {"", "b"} becomes ", b" and
    // {"", "", "c"} becomes ", , c".
    for (const Case& c : {Case{{}, "(unknown)"}, Case{{""}, ""}, Case{{"", "b"}, ", b"}, Case{{"", "", "c"}, ", , c"},
                          Case{{"a", ""}, "a, "}, Case{{"a", "b"}, "a, b"}}) {
        EXPECT_EQ(drafting::wrangle_patch_prompts("i", {"ds", c.columns}).user,
                  std::string("Intent:\ni\n\nDataset: ds\nColumns: ") + c.listed)
            << c.listed;
    }
}

}  // namespace
}  // namespace varnoth::testing
