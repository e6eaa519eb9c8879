// Approving an operator-plane proposal starts its agent run once; the role is checked as for
// unified decisions.
#include "agent_fixture.hpp"

#include <latch>
#include <map>
#include <thread>

namespace varnoth::testing {
namespace {

// Drives the command that sets a proposal's status and checks both its answer and the rows it
// leaves in the store. Proposals come from a refresh over catalog datasets, or are inserted by
// hand when a test needs a kind or a payload the refresh would not give. An approval makes a run,
// links it to the proposal and runs its first step within the same call, so the model's reply has
// to be queued beforehand. A later approval finds the link and answers with the same run.
class OperatorBridge : public AgentTest {
protected:
    static Json decision(std::int64_t id, const char* status) {
        return Json{{"proposalId", id}, {"approvalStatus", status}};
    }
};

TEST_F(OperatorBridge, ApprovalStartsTheRunOnceAndReapprovalReusesTheLink) {
    {
        auto conn = kb_->acquire();
        conn->exec("INSERT INTO catalog_datasets (dataset_id, name, layer, sink_uri) VALUES ('d1', 'orders', 'raw', 's3://b/o')");
    }
    const std::string session = ok("create_operator_plane_session", {{"intentText", "goal"}})["sessionId"];
    Json proposals = ok("refresh_operator_plane_proposals", {{"sessionId", session}});
    // Zero means no profile proposal was found: the assertion below stops the test before an
    // approval is sent for an id that names nothing.
    std::int64_t profile = 0;
    for (const auto& p : proposals)
        if (p["kind"] == "profile") profile = p["id"];
    ASSERT_GT(profile, 0);
    auto decide = [&](std::int64_t id, const char* status) {
        return Json{{"proposalId", id}, {"approvalStatus", status}};
    };

    // Queued before the approval, because the approval itself runs the run's first step, which
    // asks the model for its SQL.
    reply("```sql\nSELECT 1 AS one\n```");
    Json first = ok("set_operator_plane_proposal_status_with_bridge", decide(profile, "approved"));
    const std::string run_id = first["runId"];
    // A prefix test: proposal 7 must give an id that begins with "oprun_7_". The closing
    // underscore keeps 7 from matching the run of proposal 70.
    EXPECT_EQ(run_id.rfind("oprun_" + std::to_string(profile) + "_", 0), 0u);
    EXPECT_EQ(first["runStatus"], "running");
    EXPECT_EQ(first["auditLinked"], true);
    EXPECT_EQ(first["auditMessage"], "Mapped agent run created and kicked off");

    Json view = ok("get_agent_run", {{"runId", run_id}});
    EXPECT_FALSE(view["require_human_approval"].get<bool>());
    EXPECT_NE(view["goal"].get<std::string>().find("Profile dataset metadata for"), std::string::npos);
    // The kick-off runs one step of the three, which is why the run was answered as "running" and
    // not as completed.
    ASSERT_EQ(view["steps"].size(), 3u);
    EXPECT_EQ(view["steps"][0]["status"], "completed");
    EXPECT_EQ(view["steps"][1]["title"], "Validate SQL");
    Json bridged = Json::parse(view["events"][0]["payload_json"].get<std::string>());
    std::vector<std::string> keys;
    for (const auto& [k, _] : bridged.items()) keys.push_back(k);
    // The names are not in alphabetical order, so this pins the order in which the payload was
    // written as well as its set of keys.
    EXPECT_EQ(keys, (std::vector<std::string>{"proposal_id", "proposal_kind", "operator_session_id", "lane",
                                              "should_decompose", "recommended_horizon", "reasons"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM operator_plane_proposal_run_links WHERE run_id = '" + run_id + "'"), 1);

    Json again = ok("set_operator_plane_proposal_status_with_bridge", decide(profile, "approved"));
    EXPECT_EQ(again["runId"], run_id);
    EXPECT_EQ(again["auditMessage"], "Existing audit linkage reused");
    EXPECT_EQ(count("SELECT COUNT(*) FROM agent_runs"), 1);

    // Leaves the row at "rejected", which the viewer's refused approval further down is compared
    // with.
    Json rejected = ok("set_operator_plane_proposal_status_with_bridge", decide(profile, "rejected"));
    EXPECT_EQ(rejected["runId"], nullptr);
    // The status is matched by exact case, so a capital letter is enough to have it refused.
    EXPECT_EQ(error("set_operator_plane_proposal_status_with_bridge", decide(profile, "Approved")),
              "invalid approval_status");
    EXPECT_EQ(error("set_operator_plane_proposal_status_with_bridge", decide(9999, "approved")),
              "Proposal not found: 9999");

    {
        auto conn = kb_->acquire();
        conn->execute("INSERT INTO operator_plane_proposals (session_id, kind, title, payload_json, evidence_json, "
                      "approval_status) VALUES (?1, 'other', 't', '{}', '{}', 'pending')",
                      {session});
    }
    // The highest id is the row just inserted. Its kind maps to no run, and approving it still
    // succeeds, with a message in place of a run.
    const std::int64_t other = count("SELECT MAX(id) FROM operator_plane_proposals");
    EXPECT_EQ(ok("set_operator_plane_proposal_status_with_bridge", decide(other, "approved"))["auditMessage"],
              "No mapped run for proposal kind 'other'");

    {
        auto conn = kb_->acquire();
        // The role is a governance fact of the active workspace. It is written after the approvals
        // above, which a viewer could not have made.
        conn->execute("INSERT INTO workspace_memory_facts (workspace_id, scope, key, value_text, evidence_json) "
                      "VALUES (?1, 'governance', 'local_rbac_role', 'viewer', '{}')",
                      {kb_->get_active_workspace_id()});
    }
    // A viewer may not approve, and the refused approval writes nothing; rejecting and resetting
    // need no role, also for an id that names no proposal.
    auto status_of = [&](std::int64_t id) {
        auto conn = kb_->acquire();
        return conn->query_text("SELECT approval_status FROM operator_plane_proposals WHERE id = ?1", {id});
    };
    EXPECT_FALSE(error("set_operator_plane_proposal_status_with_bridge", decide(profile, "approved")).empty());
    EXPECT_EQ(status_of(profile), "rejected");
    // "pending" comes first because the row stands at "rejected": this way both rounds change the
    // row, and neither check would pass on a status left from before.
    for (const char* status : {"pending", "rejected"}) {
        Json answered = ok("set_operator_plane_proposal_status_with_bridge", decide(profile, status));
        EXPECT_EQ(answered["approvalStatus"], status);
        EXPECT_EQ(status_of(profile), status);
        Json unknown = ok("set_operator_plane_proposal_status_with_bridge", decide(9999, status));
        EXPECT_EQ(unknown["runId"], nullptr);
        EXPECT_EQ(unknown["auditLinked"], false);
    }
    // Still a viewer, yet the answer is the missing proposal and not the role: an unknown id is
    // reported ahead of the role check.
    EXPECT_EQ(error("set_operator_plane_proposal_status_with_bridge", decide(9999, "approved")),
              "Proposal not found: 9999");
}

// Windows approving one proposal at once start one run between them: the others find its link, as
// a later approval does, and run no step.
TEST_F(OperatorBridge, ConcurrentApprovalsStartOneRun) {
    {
        auto conn = kb_->acquire();
        for (int d = 0; d < 5; ++d)
            conn->exec("INSERT INTO catalog_datasets (dataset_id, name, layer, sink_uri) VALUES ('d" +
                       std::to_string(d) + "', 'orders', 'raw', 's3://b/o')");
    }
    const std::string session = ok("create_operator_plane_session", {{"intentText", "goal"}})["sessionId"];
    std::vector<std::int64_t> profiles;
    for (const auto& p : ok("refresh_operator_plane_proposals", {{"sessionId", session}}))
        if (p["kind"] == "profile") profiles.push_back(p["id"]);
    ASSERT_EQ(profiles.size(), 5u);
    // One reply for each run. They are identical, so it does not matter which run takes which.
    for (size_t i = 0; i < profiles.size(); ++i) reply("```sql\nSELECT 1 AS one\n```");

    constexpr int kWindows = 4;
    std::map<std::int64_t, std::vector<std::string>> answers;
    // The map's keys and slots are made before a thread starts. The threads then look up existing
    // keys and write a slot of their own, so they need no lock; inserting from them would be a
    // race.
    for (std::int64_t id : profiles) answers[id].resize(kWindows);
    // Counts 5 proposals times 4 windows, 20 arrivals, one for each thread started below. With a
    // higher count the threads would wait forever.
    std::latch start(static_cast<std::ptrdiff_t>(profiles.size() * kWindows));
    std::vector<std::thread> windows;
    for (std::int64_t id : profiles)
        for (int w = 0; w < kWindows; ++w)
            windows.emplace_back([&, id, w] {
                start.arrive_and_wait();
                // An exception that leaves a thread's function ends the whole process, so its text
                // is kept in the slot, where the comparison below shows it.
                try {
                    answers[id][w] = ok("set_operator_plane_proposal_status_with_bridge", decision(id, "approved"))["runId"];
                } catch (const std::exception& e) {
                    answers[id][w] = std::string("failed: ") + e.what();
                }
            });
    for (auto& w : windows) w.join();
    // Twenty approvals, five runs.
    EXPECT_EQ(count("SELECT COUNT(*) FROM agent_runs"), 5);
    EXPECT_EQ(count("SELECT COUNT(*) FROM agent_trace_spans"), 5);  // each run's first step, once
    for (const auto& [id, runs] : answers)
        for (const auto& run : runs) EXPECT_EQ(run, runs[0]) << "proposal " << id;
}

// An approval whose run cannot be made (here its goal, which names the dataset, is over the
// store's cap) is refused whole: the proposal stays pending, to be approved again, with no run.
TEST_F(OperatorBridge, AnApprovalWhoseRunCannotBeMadeLeavesTheProposalPending) {
    const std::string session = ok("create_operator_plane_session", {{"intentText", "goal"}})["sessionId"];
    {
        auto conn = kb_->acquire();
        // The payload is 262,100 letters plus 11 characters of JSON, 262,111 bytes, which is under
        // the 262,144 limit. The row can therefore be stored, and it is the goal's wording around
        // the name that goes over.
        conn->execute("INSERT INTO operator_plane_proposals (session_id, kind, title, payload_json, approval_status) "
                      "VALUES (?1, 'profile', 't', ?2, 'pending')",
                      {session, Json{{"name", std::string(262'100, 'n')}}.dump()});
    }
    const std::int64_t id = count("SELECT MAX(id) FROM operator_plane_proposals");
    EXPECT_NE(error("set_operator_plane_proposal_status_with_bridge", decision(id, "approved")).find("agent_runs.goal"),
              std::string::npos);
    auto conn = kb_->acquire();
    // The status, the run and the link stand or fall together: a proposal left "approved" here
    // would have no run behind it.
    EXPECT_EQ(conn->query_text("SELECT approval_status FROM operator_plane_proposals WHERE id = ?1", {id}), "pending");
    EXPECT_EQ(count("SELECT COUNT(*) FROM agent_runs"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM operator_plane_proposal_run_links"), 0);
}

}  // namespace
}  // namespace varnoth::testing
