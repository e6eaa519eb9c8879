// The gate every proposing tool passes: the newest policy, then the queue, with kind, tier and
// owner taken from the tool.
#include "catalog/lake_publish.hpp"
#include "memory/knowledge_base.hpp"
#include "temp_dir.hpp"
#include "tool_dispatch/mutation_gate.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace varnoth {
namespace {

class MutationGate : public ::testing::Test {
protected:
    void SetUp() override { kb_ = std::make_shared<KnowledgeBase>(KnowledgeBase::init(dir_ / "knowledge.db")); }
    void policy(const std::string& json) {
        auto conn = kb_->acquire();
        conn->execute("INSERT INTO agent_policies (policy_id, name, policy_json) VALUES ('p', 'p', ?1)", {json});
    }
    ToolCall call(const std::string& tool, const Json& input, const std::string& run = "arun_1") {
        ToolCall c;
        c.tool_name = tool;
        c.run_id = run;
        c.input = input;
        c.kb = kb_;
        return c;
    }
    std::string failure(const ToolCall& c) {
        try {
            gate_and_enqueue(c, {});
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    testing::TempDir dir_;
    std::shared_ptr<KnowledgeBase> kb_;
};

TEST_F(MutationGate, PolicyOutcomes) {
    Json queued = gate_and_enqueue(call("dq.propose_rule", {{"owner", "spoofed"}, {"kind", "x"}}), {});
    EXPECT_EQ(queued["queued"], true);
    EXPECT_EQ(queued["proposal"]["kind"], "dq_rule");
    EXPECT_EQ(queued["proposal"]["requestId"], "arun_1:dq.propose_rule:auto");
    EXPECT_EQ(queued["proposal"]["owner"], nullptr);

    struct Case {
        const char* label;
        const char* policy;
        const char* tool;
        const char* error;
    };
    const Case cases[] = {
        {"denied kind", R"({"denyKinds":["publish_embed"]})", "publish.embed_bundle",
         "policy_deny: kind 'publish_embed' denied by policy"},
        {"owner allowlist", R"({"ownerAllowlist":["someone"]})", "dq.propose_rule", "policy_deny: owner not in allowlist"},
        {"high tier needs approval but queues", R"({"requireApprovalRiskTiers":["HIGH"]})", "pipeline.propose_patch", ""},
        {"unparsable", "{", "dq.propose_rule", "policy_parse: invalid json policy source: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        {
            auto conn = kb_->acquire();
            conn->exec("DELETE FROM agent_policies");
        }
        policy(c.policy);
        std::string error = failure(call(c.tool, {{"request_id", std::string("r-") + c.label}}));
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error);
        EXPECT_EQ(error.empty(), std::string(c.error).empty());
    }
}

// The decision the gate lets through, with its reasons: the default allow says why it allowed.
TEST_F(MutationGate, AllowedDecisionsCarryTheirReasons) {
    struct Case {
        const char* policy;  // null: none stored
        const char* decision;
        const char* reason;
    };
    const Case cases[] = {
        {nullptr, "allow", "no active policy found; default allow"},
        {R"({"denyKinds":["other"]})", "allow", "allowed by active policy"},
        {R"({"requireApprovalRiskTiers":["High"]})", "require_approval", "risk tier 'high' requires explicit human approval"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.policy ? c.policy : "no policy");
        kb_->acquire()->exec("DELETE FROM agent_policies");
        if (c.policy) policy(c.policy);
        const auto decision = enforce_policy_for_mutation(*kb_, "dq.propose_rule", "high", std::nullopt);
        EXPECT_EQ(decision.decision, c.decision);
        EXPECT_EQ(decision.reasons, std::vector<std::string>{c.reason});
    }
}

TEST_F(MutationGate, RequestIdsAreThisRunsOwn) {
    EXPECT_EQ(failure(call("dq.propose_rule", {{"request_id", ""}})), "dq.propose_rule requires a non-empty request_id");
    // The model's id is kept under its run and tool: another run's same id is another proposal.
    const Json a = gate_and_enqueue(call("dq.propose_rule", {{"request_id", "shared"}}, "arun_a"), {})["proposal"];
    EXPECT_EQ(a["requestId"], "arun_a:dq.propose_rule:shared");
    EXPECT_NE(gate_and_enqueue(call("dq.propose_rule", {{"request_id", "shared"}}, "arun_b"), {})["proposal"]["proposalId"],
              a["proposalId"]);
    // Nor can it take the id the page gives its own proposal: the page's lake publish of a table
    // gets the page's proposal, not one the agent queued ahead of it under that id.
    const std::string page_id = catalog::lake_publish_request_id("orders");
    gate_and_enqueue(call("lake.provision", {{"request_id", page_id}}), {});
    EXPECT_EQ(catalog::enqueue_lake_publish_proposal(*kb_, "orders").source_tool, "enqueue_lake_publish_proposal");
    {
        auto conn = kb_->acquire();
        conn->exec("UPDATE unified_proposals SET status = 'approved'");
    }
    EXPECT_EQ(gate_and_enqueue(call("dq.propose_rule", {{"request_id", "shared"}}, "arun_a"), {})["queued"], false);
    EXPECT_EQ(failure(call("chart.render", {})), "No mutation contract for tool: chart.render");

    std::vector<std::thread> threads;
    std::vector<std::int64_t> ids(2);
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            ids[i] = gate_and_enqueue(call("dq.propose_rule", {{"request_id", "twice"}}), {})["proposal"]["proposalId"];
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ids[0], ids[1]);
}

// Two proposing steps of one tool in one run without a nonce share a key: a retry of the same
// change answers its proposal, a different change fails instead of being dropped for the first.
TEST_F(MutationGate, ADifferentChangeUnderAnUsedKeyFailsInsteadOfBeingDropped) {
    MutationDocuments first;
    first.proposed = {{"rule", "a"}};
    const Json queued = gate_and_enqueue(call("dq.propose_rule", {}), first);
    EXPECT_EQ(gate_and_enqueue(call("dq.propose_rule", {}), first)["proposal"]["proposalId"],
              queued["proposal"]["proposalId"]);
    MutationDocuments second;
    second.proposed = {{"rule", "b"}};
    try {
        gate_and_enqueue(call("dq.propose_rule", {}), second);
        ADD_FAILURE() << "the second change was taken for the first";
    } catch (const ToolFailure& e) {
        EXPECT_EQ(std::string(e.what()), "request_id 'arun_1:dq.propose_rule:auto' already names a proposal with a "
                                         "different change; give this step its own nonce or request_id");
    }
    EXPECT_EQ(gate_and_enqueue(call("dq.propose_rule", {{"nonce", "2"}}), second)["queued"], true);
}

}  // namespace
}  // namespace varnoth
