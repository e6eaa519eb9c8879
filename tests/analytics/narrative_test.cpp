// The dashboard narrative through the dispatcher: the exact prompt the loopback model receives
// and its reply passed on unchanged.
#include "analytics/narrative.hpp"
#include "llm_runtime_fixture.hpp"

namespace varnoth::testing {
namespace {

// Drives the generate_narrative command against a scripted loopback model and checks both ends:
// the request body the model received and the text the command returned. Each test queues its
// reply before the call and reads the recorded request afterwards, so sent(i) has something to
// parse only once request i has arrived.
class Narrative : public LlmRuntimeFixture {
protected:
    Json sent(std::size_t i) { return Json::parse(fake(Kind::Ollama).requests()[i].body); }
};

TEST_F(Narrative, SendsTheFixedPromptAndPassesTheReplyOn) {
    Dispatcher& d = dispatcher(true);
    fake(Kind::Ollama).script_chat({200, fake(Kind::Ollama).chat_reply("- bullet\n## kept ")});
    EXPECT_EQ(call_ok(d, "generate_narrative", {{"widgetsContext", "  revenue: 10"}, {"narrativePrompt", " stress Q4 \n"}}),
              "- bullet\n## kept ");
    ASSERT_EQ(fake(Kind::Ollama).request_count(), 1u);
    const Json body = sent(0);
    EXPECT_EQ(body["messages"][0]["content"], analytics::kNarrativeSystemPrompt);
    // The length is pinned as well because the comparison above uses the same constant and would
    // still pass after an edit to the prompt.
    EXPECT_EQ(std::string(analytics::kNarrativeSystemPrompt).size(), 452u);
    EXPECT_EQ(body["messages"][1]["role"], "user");
    // The widget text keeps its two leading spaces, while " stress Q4 \n" is trimmed to "stress
    // Q4".
    EXPECT_EQ(body["messages"][1]["content"], "Dashboard widgets:\n  revenue: 10\n\nDirection: stress Q4");
}

TEST_F(Narrative, BlankTextsGetTheDefaultsAndNoKnowledgeBaseIsNoFailure) {
    Dispatcher& d = dispatcher(false);
    fake(Kind::Ollama).script_chat({200, fake(Kind::Ollama).chat_reply("story")});
    EXPECT_EQ(call_ok(d, "generate_narrative", {{"widgetsContext", " \n "}, {"narrativePrompt", ""}}), "story");
    EXPECT_EQ(sent(0)["messages"][1]["content"],
              "No dashboard widgets loaded.\n\nDirection: Write a concise data narrative that highlights the key "
              "findings and trends across these charts.");
    fake(Kind::Ollama).script_chat({500, "model down"});
    EXPECT_FALSE(call_error(d, "generate_narrative", {{"widgetsContext", "w"}, {"narrativePrompt", "p"}}).empty());
    // One request from each call: the 500 is reported without a retry.
    EXPECT_EQ(fake(Kind::Ollama).request_count(), 2u);
}

}  // namespace
}  // namespace varnoth::testing
