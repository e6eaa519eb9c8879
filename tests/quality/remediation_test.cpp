// The drift remediation guide through the dispatcher: the exact prompt the loopback model
// receives, the reply passed on unchanged, and no model call for an empty list.
#include "llm_runtime_fixture.hpp"
#include "quality/drift_remediation.hpp"

namespace varnoth::testing {
namespace {

using Remediation = LlmRuntimeFixture;

const char* kDrifts =
    R"([{"table":"orders","column":"total","kind":"type_changed","old_type":"integer","new_type":"text","suggestion":null},)"
    R"({"table":"orders","column":"note","kind":"added_column","new_type":"varchar"},)"
    R"({"table":"orders","column":"cust_id","kind":"dropped_column","old_type":"int","suggestion":"may have been renamed to 'customer_id'"},)"
    R"({"table":"audit","column":"*","kind":"added_table"},)"
    R"({"table":"legacy","column":"x","kind":"dropped_table"}])";

TEST_F(Remediation, SendsTheExactPromptAndPassesTheReplyOn) {
    Dispatcher& d = dispatcher(true);
    fake(Kind::Ollama).script_chat({200, fake(Kind::Ollama).chat_reply("## Guide\n<b>raw</b> ")});
    EXPECT_EQ(call_ok(d, "suggest_drift_remediation", {{"profileKey", "warehouse prod"}, {"driftsJson", kDrifts}}),
              "## Guide\n<b>raw</b> ");
    ASSERT_EQ(fake(Kind::Ollama).request_count(), 1u);
    const Json sent = Json::parse(fake(Kind::Ollama).requests()[0].body);
    EXPECT_EQ(sent["messages"][0]["content"], quality::kRemediationSystemPrompt);
    EXPECT_EQ(sent["messages"][1]["role"], "user");
    EXPECT_EQ(sent["messages"][1]["content"],
              "Profile: `warehouse prod`\n\nBreaking changes: 3\nAdditive changes: 2\n\nDetected drifts:\n"
              "- [typechanged] column `orders.total` (integer \u2192 text)\n"
              "- [addedcolumn] column `orders.note` (now varchar)\n"
              "- [droppedcolumn] column `orders.cust_id` (was int) \u2014 heuristic: may have been renamed to "
              "'customer_id'\n"
              "- [addedtable] table `audit`\n"
              "- [droppedtable] column `legacy.x`\n\nProduce a remediation guide.");
}

// An older page put a URL's user and token into a REST profile's key: the model is not sent them.
TEST_F(Remediation, AKeyHoldingAUrlsTokenReachesTheModelWithoutIt) {
    Dispatcher& d = dispatcher(true);
    fake(Kind::Ollama).script_chat({200, fake(Kind::Ollama).chat_reply("## Guide")});
    call_ok(d, "suggest_drift_remediation",
            {{"profileKey", "rest_json:https://ana:tok-5Rw1@api.test/v1:items"}, {"driftsJson", kDrifts}});
    ASSERT_EQ(fake(Kind::Ollama).request_count(), 1u);
    const std::string prompt = Json::parse(fake(Kind::Ollama).requests()[0].body)["messages"][1]["content"];
    EXPECT_EQ(prompt.rfind("Profile: `rest_json:https://api.test/v1:items`\n", 0), 0u) << prompt;
}

TEST_F(Remediation, EmptyListAndBadInputCallNoModel) {
    Dispatcher& d = dispatcher(false);
    EXPECT_EQ(call_ok(d, "suggest_drift_remediation", {{"profileKey", ""}, {"driftsJson", "[]"}}), quality::kNoDriftText);
    struct Case {
        const char* drifts;
        const char* message;
    };
    const Case cases[] = {
        {"{}", "expected a sequence"},
        {R"([{"table":"t","kind":"added_column"}])", "missing field `column`"},
        {R"([{"table":"t","column":"c","kind":"renamed"}])", "unknown variant `renamed`"},
        {R"([{"table":"t","column":"c","kind":"added_column","kind":"added_table"}])", "duplicate field `kind`"},
        {"[", "invalid JSON"},
    };
    for (const Case& c : cases) {
        const std::string message = call_error(d, "suggest_drift_remediation", {{"profileKey", "p"}, {"driftsJson", c.drifts}});
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
    EXPECT_EQ(fake(Kind::Ollama).request_count(), 0u);
    // Without a knowledge base the model is still asked; its failure comes back as the layer's message.
    fake(Kind::Ollama).script_chat({500, "model down"});
    EXPECT_FALSE(call_error(d, "suggest_drift_remediation", {{"profileKey", "p"}, {"driftsJson", kDrifts}}).empty());
    EXPECT_EQ(fake(Kind::Ollama).request_count(), 1u);
}

}  // namespace
}  // namespace varnoth::testing
