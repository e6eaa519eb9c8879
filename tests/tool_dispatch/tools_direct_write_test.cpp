// The corpus and model-settings tools: "approved" in a step's input only previews; after a
// person approves the step they write. Their pure helpers as case tables.
#include "agent_fixture.hpp"
#include "memory/workspace_docs_store.hpp"
#include "tool_dispatch/corpus_tools.hpp"
#include "tool_dispatch/llm_settings_tools.hpp"

namespace varnoth::testing {
namespace {

class DirectWriteTools : public AgentTest {
protected:
    // Writes the approver role straight into the active workspace's facts, so a test can decide
    // approvals without going through a tool to set the role up.
    void allow_approvals() {
        auto conn = kb_->acquire();
        conn->execute("INSERT INTO workspace_memory_facts (workspace_id, scope, key, value_text, evidence_json) "
                      "VALUES (?1, 'governance', 'local_rbac_role', 'approver', '{}')",
                      {kb_->get_active_workspace_id()});
    }
    // Reads the settings from the store, not from a tool's answer, so a tool that reports a
    // preview but writes anyway is caught. The keys here are in camel case (adapterId), unlike
    // those in the tools' payloads (adapter_id).
    Json settings() {
        return memory::llm_settings_json(memory::get_workspace_llm_settings(*kb_, kb_->get_active_workspace_id()));
    }
};

// The requested chunk size of 10 is raised to 64, so 600 characters give 9 full chunks (576) and
// one of 24: the 10 that both tests below expect.
const Json kIngest = {{"artifact_id", "doc1"}, {"title", "Notes"}, {"mime_type", "text/plain"},
                      {"source_uri", "file:///notes.txt"}, {"body_text", std::string(600, 'a')},
                      {"max_chunk_chars", 10}, {"approved", true}};

TEST_F(DirectWriteTools, ApprovedInTheInputOnlyPreviews) {
    // Taken before the steps run, to compare with the settings after all the previews.
    const Json before = settings();
    struct Case {
        const char* tool;
        Json input;
        Json expected;
    };
    // "approved" is given as true or as the string "true", and neither one writes. The preview
    // echoes the raw mode " FAST " although the tier note is found from its trimmed, lower-case
    // form. Blank text gives 0 chunks, while the empty string among the listed chunks still
    // counts, hence 3.
    const Case cases[] = {
        {"llm.select_adapter", {{"adapter_id", "cloud_x"}, {"approved", true}},
         Json::parse(R"({"ok":true,"proposal":true,"settings":{"adapter_id":"inherit","accuracy_mode":"balanced","offline":false,"would_set_adapter_id":"cloud_x"}})")},
        {"llm.set_accuracy_mode", {{"accuracy_mode", " FAST "}, {"approved", true}},
         Json::parse(R"({"ok":true,"proposal":true,"tier_note":"fast/low: lowest latency; higher hallucination risk for complex grounding","settings":{"adapter_id":"inherit","accuracy_mode":"balanced","offline":false,"would_set_accuracy_mode":" FAST "}})")},
        {"unstructured.ingest", kIngest,
         Json::parse(R"({"ok":true,"proposal":true,"artifact":{"artifact_id":"doc1","title":"Notes","mime_type":"text/plain","source_uri":"file:///notes.txt","byte_length":600,"estimated_chunks":10,"note":"Set approved=true to persist via KB (HITL / explicit test lane)."}})")},
        {"unstructured.chunk", {{"artifact_id", "doc1"}, {"body_text", "   "}, {"approved", true}},
         Json::parse(R"({"ok":true,"proposal":true,"chunk_count":0})")},
        {"unstructured.index", {{"artifact_id", "doc1"}, {"chunks", {"a", "", "b"}}, {"approved", "true"}},
         Json::parse(R"({"ok":true,"proposal":true,"indexed_chunks":3})")},
        {"llm.workspace_settings", Json::object(),
         Json::parse(R"({"adapter_id":"inherit","accuracy_mode":"balanced","offline":false})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        Json view = run_tool(c.tool, c.input);
        ASSERT_EQ(view["status"], "completed") << view["last_error"];
        EXPECT_EQ(output_of(view), c.expected);
    }
    // The payloads above only say that nothing was written; these checks read the store to prove
    // it.
    EXPECT_EQ(settings(), before);
    EXPECT_EQ(count("SELECT count(*) FROM unstructured_artifacts"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM unstructured_chunks"), 0);

    // Inputs that are refused. Where several fields are missing, the message names the first:
    // unstructured.ingest lacks both mime_type and source_uri here and reports mime_type.
    for (auto [tool, input, message] : std::vector<std::tuple<std::string, Json, std::string>>{
             {"unstructured.index", {{"artifact_id", "d"}, {"chunks", {"a", 5}}}, "unstructured.index chunks must be strings"},
             {"unstructured.index", {{"artifact_id", "d"}}, "unstructured.index requires chunks[]"},
             {"unstructured.ingest", {{"artifact_id", "d"}, {"title", "t"}}, "unstructured.ingest requires mime_type"},
             {"llm.select_adapter", Json::object(), "llm.select_adapter requires adapter_id"},
             {"unstructured.parse", Json::object(), "unstructured.parse requires body_text"},
             {"unstructured.retrieve", {{"query", " "}}, "query cannot be empty"},
         }) {
        SCOPED_TRACE(message);
        EXPECT_EQ(run_tool(tool, input)["last_error"], message);
    }
}

TEST_F(DirectWriteTools, APersonsApprovalOfTheStepWrites) {
    allow_approvals();
    Json ingest = kIngest;
    // Without the flag in the input, the write can only be the result of the person's approval.
    ingest.erase("approved");
    // The first three tools write and stop for approval. The last one reads, so it runs at once
    // and finds what the third one stored.
    reply(director_plan({tool("llm.select_adapter", {{"adapter_id", "local_x"}}),
                         tool("llm.set_accuracy_mode", {{"accuracy_mode", "max"}}), tool("unstructured.ingest", ingest),
                         tool("unstructured.retrieve", {{"query", "aaa"}, {"limit", 500}})}));
    const std::string id = create("q", true)["run_id"];
    Json view;
    // The approval takes a step number that starts at 1, while the steps array starts at 0. Each
    // writing step needs two calls of step(): the first stops at waiting_approval, the second runs
    // it after the approval.
    for (std::int64_t index = 1; index <= 3; ++index) {
        SCOPED_TRACE(index);
        view = step(id);
        ASSERT_EQ(view["status"], "waiting_approval") << view["last_error"];
        ok("approve_agent_step", step_approval(id, index));
        view = step(id);
        ASSERT_EQ(view["steps"][index - 1]["status"], "completed") << view["last_error"];
        // False marks a write that happened; the previews in the test above return true here.
        EXPECT_EQ(output_of(view, static_cast<size_t>(index - 1))["proposal"], false);
    }
    Json now = settings();
    EXPECT_EQ(now["adapterId"], "local_x");
    EXPECT_EQ(now["accuracyMode"], "max");
    EXPECT_EQ(count("SELECT count(*) FROM unstructured_chunks WHERE artifact_id = 'doc1'"), 10);  // 600 chars of 64
    Json done = step(id);
    ASSERT_EQ(done["status"], "completed") << done["last_error"];
    // The limit of 500 does not bind, since only 10 chunks exist and each holds "aaa", even the
    // last one of 24 characters.
    EXPECT_EQ(output_of(done, 3)["hits"].size(), 10u);
}

TEST(CorpusHelpers, OutlineSplitsOnBlankLinesAndCountsBytes) {
    struct Case {
        const char* label;
        std::string text;
        std::uint64_t max;
        std::vector<std::string> previews;
    };
    const std::string long_section(300, 'x');
    // Only consecutive line feeds separate sections, and a run of them makes no empty sections. A
    // maximum of 0 is raised to 1, so "A" is kept and "B" dropped.
    const Case cases[] = {
        {"several line feeds", "A\n\n\n\nB", 12, {"A", "B"}},
        {"CRLF is no separator", "A\r\n\r\nB", 12, {"A\r\n\r\nB"}},
        {"empty text", "", 12, {}},
        {"zero counts as one", "A\n\nB", 0, {"A"}},
        {"previews keep 240 characters", long_section, 12, {std::string(240, 'x')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Json outline = unstructured_outline(c.text, c.max);
        // An assertion rather than an expectation: a wrong count stops the test before the loop
        // indexes sections that are not there.
        ASSERT_EQ(outline["section_count"], c.previews.size());
        for (size_t i = 0; i < c.previews.size(); ++i) EXPECT_EQ(outline["sections"][i]["preview"], c.previews[i]);
    }
    std::string many;
    for (int i = 0; i < 100; ++i) many += "s\n\n";
    // The cast gives the largest 64-bit value, which would be negative if it were read as signed.
    // The outline still stops at 64 of the 100 sections.
    EXPECT_EQ(unstructured_outline(many, static_cast<std::uint64_t>(-1))["section_count"], 64);
    // Each euro sign takes three bytes in UTF-8, so three of them give 9.
    EXPECT_EQ(unstructured_outline("\u20ac\u20ac\u20ac", 12)["sections"][0]["chars"], 9);  // bytes, not characters
}

// The mode is trimmed and lower-cased before the lookup, and several names share a note: "low"
// gets the fast one, "accurate" the max one. Unknown names, the empty one included, fall through
// to the custom note.
TEST(LlmSettingsHelpers, TierNotes) {
    const std::pair<const char*, const char*> cases[] = {
        {" Low ", "fast/low: lowest latency; higher hallucination risk for complex grounding"},
        {"BALANCED", "balanced/normal: default compromise between latency and grounding"},
        {"accurate", "max/high: slowest; best-effort higher grounding (not a guarantee against silent schema drift)"},
        {"", "custom/unknown: verify adapter capabilities; treat outputs as provisional until validated"},
    };
    for (const auto& [mode, note] : cases) EXPECT_EQ(accuracy_mode_tier_note(mode), note) << mode;
}

}  // namespace
}  // namespace varnoth::testing
