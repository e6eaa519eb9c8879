// Operator-plane sessions, the operator schema JSON, refreshing a session's proposals from the
// catalog and the plain status command.
#include "memory/operator_plane_store.hpp"
#include "proposals/operator_plane.hpp"
#include "proposals/sources.hpp"
#include "proposals_fixture.hpp"

#include <regex>

namespace varnoth::testing {
namespace {

class OperatorPlaneTest : public ProposalsTest {
protected:
    void TearDown() override {
        proposals::set_random_source(nullptr);
        ProposalsTest::TearDown();
    }
    static Json refresh(const std::string& session, const Json& stubs = nullptr) {
        Json args = {{"sessionId", session}};
        if (!stubs.is_null()) args["includePhaseStubs"] = stubs;
        return ok("refresh_operator_plane_proposals", args);
    }
    static std::string session() { return ok("create_operator_plane_session", {{"intentText", "goal"}})["sessionId"]; }
    // `n` datasets d1..dn, dataset i updated i minutes after 2020-01-01.
    void add_datasets(int n) {
        exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) +
             ") INSERT INTO catalog_datasets (dataset_id, name, layer, sink_uri, updated_at) "
             "SELECT 'd' || i, 'name ' || i, 'raw', 's3://b/' || i, datetime('2020-01-01', '+' || i || ' minutes') "
             "FROM n");
    }
    static std::vector<std::string> titles(const Json& proposals) {
        std::vector<std::string> out;
        for (const Json& p : proposals) out.push_back(p["title"]);
        return out;
    }
};

TEST_F(OperatorPlaneTest, SessionsApplyDefaultsAndCarryRandomIds) {
    const Json s = ok("create_operator_plane_session", {{"intentText", ""}});
    EXPECT_EQ(keys_of(s), (std::vector<std::string>{"sessionId", "intentText", "constraintsJson", "schemaSignature",
                                                    "requireApproval", "createdAt", "updatedAt"}));
    EXPECT_EQ(s["constraintsJson"], "{}");
    EXPECT_EQ(s["schemaSignature"], "");
    EXPECT_EQ(s["requireApproval"], 1);
    EXPECT_TRUE(std::regex_match(s["sessionId"].get<std::string>(), std::regex("ops_[0-9a-f]{32}")));
    EXPECT_NE(session(), s["sessionId"]);

    const Json given = ok("create_operator_plane_session", {{"intentText", " go "}, {"constraintsJson", ""},
                                                            {"schemaSignature", "sig"}, {"requireApproval", false}});
    EXPECT_EQ(given["requireApproval"], 0);
    EXPECT_EQ(given["constraintsJson"], "");
    EXPECT_EQ(given["intentText"], " go ");

    std::array<std::uint8_t, 16> low{};
    low[15] = 1;
    proposals::set_random_source([low] { return low; });
    EXPECT_EQ(ok("create_operator_plane_session", {{"intentText", "x"}})["sessionId"],
              "ops_00000000000000000000000000000001");
    proposals::set_random_source(nullptr);

    ok("create_operator_plane_session", {{"intentText", bytes(kLimit)}});
    const auto before = count("SELECT COUNT(*) FROM operator_plane_sessions");
    // Multi-byte characters count as bytes.
    std::string wide = bytes(kLimit - 1) + "\u00e9";
    EXPECT_EQ(error("create_operator_plane_session", {{"intentText", wide}}),
              size_error("operator_plane.intent_text", kLimit + 1));
    EXPECT_EQ(error("create_operator_plane_session", {{"intentText", "x"},
                                                      {"constraintsJson", bytes(kLimit + 1)},
                                                      {"schemaSignature", bytes(kLimit + 1)}}),
              size_error("operator_plane.constraints_json", kLimit + 1));
    EXPECT_EQ(count("SELECT COUNT(*) FROM operator_plane_sessions"), before);
}

TEST_F(OperatorPlaneTest, SchemaJsonEmbedsStoredTextsAsValues) {
    memory::OperatorPlaneSessionRow s;
    s.session_id = "ops_1";
    s.constraints_json = "{}";
    s.require_approval = 1;
    memory::OperatorPlaneProposalRow p;
    p.id = 7;
    p.kind = "profile";
    p.title = "T";
    p.payload_json = R"({"b":1,"a":2})";
    p.evidence_json = R"( [{"type":"x"}] )";
    EXPECT_EQ(proposals::build_operator_schema_json(s, p),
              R"({"operator_session":{"session_id":"ops_1","schema_signature":"","require_approval":1},)"
              R"("proposal":{"proposal_id":7,"kind":"profile","title":"T","payload":{"b":1,"a":2},)"
              R"("evidence":[{"type":"x"}]},"constraints":{}})");
    p.payload_json = R"({"a":1} tail)";
    s.constraints_json = "not json";
    const Json parsed = Json::parse(proposals::build_operator_schema_json(s, p));
    EXPECT_EQ(parsed["proposal"]["payload"], R"({"a":1} tail)");
    EXPECT_EQ(parsed["constraints"], "not json");
}

TEST_F(OperatorPlaneTest, RefreshBuildsCatalogProposalsAndPhaseStubs) {
    const std::string s = session();
    const Json first = refresh(s);
    EXPECT_EQ(titles(first), (std::vector<std::string>{"Register datasets in Connect",
                                                       "Pipeline topology proposal (stub)",
                                                       "Data quality rule pack (stub)",
                                                       "Semantic binding proposal (stub)",
                                                       "FinOps dry-run memo (stub)"}));
    EXPECT_EQ(keys_of(first[0]), (std::vector<std::string>{"id", "sessionId", "kind", "title", "payloadJson",
                                                           "evidenceJson", "approvalStatus", "createdAt",
                                                           "updatedAt"}));
    EXPECT_EQ(first[0]["payloadJson"], R"({"hint":"no_catalog_rows"})");
    EXPECT_EQ(first[0]["evidenceJson"], "[]");
    EXPECT_EQ(first[1]["kind"], "dag_stub");
    EXPECT_EQ(first[1]["payloadJson"],
              R"({"nodes":[],"edges":[],"notes":"Acyclic DAG validation will run server-side before apply."})");
    EXPECT_EQ(first[1]["evidenceJson"], R"([{"type":"control_plane_stub","kind":"dag_stub"}])");
    EXPECT_EQ(first[4]["payloadJson"],
              R"({"estimatedCostUsd":null,"notes":"Cost proxy uses run-target metadata when configured."})");
    for (const Json& p : first) EXPECT_EQ(p["approvalStatus"], "pending");
    EXPECT_EQ(refresh(s, false).size(), 1u);

    add_datasets(250);
    exec("UPDATE catalog_datasets SET name = '' WHERE dataset_id = 'd250'");
    const Json big = refresh(s, true);
    ASSERT_EQ(big.size(), 204u);
    EXPECT_EQ(big[0]["title"], "Profile dataset metadata: ");
    EXPECT_EQ(big[0]["payloadJson"], R"({"action":"suggest_profile_job","datasetId":"d250","name":"","layer":"raw"})");
    EXPECT_EQ(big[0]["evidenceJson"], R"([{"type":"catalog_dataset","datasetId":"d250","name":"","layer":"raw"}])");
    EXPECT_EQ(big[199]["title"], "Profile dataset metadata: name 51");
    EXPECT_EQ(big[200]["kind"], "dag_stub");
    // A second refresh: same count, new ids.
    const Json again = refresh(s);
    EXPECT_EQ(again.size(), 204u);
    EXPECT_GT(again[0]["id"].get<std::int64_t>(), big[203]["id"].get<std::int64_t>());
}

TEST_F(OperatorPlaneTest, RefreshKeepsDecidedAndLinkedProposalsAndSurvivesAFailedCatalogRead) {
    const std::string s = session();
    add_datasets(1);
    const Json first = refresh(s, false);
    ASSERT_EQ(first.size(), 1u);
    const std::int64_t approved = first[0]["id"];
    EXPECT_TRUE(ok("set_operator_plane_proposal_status", {{"proposalId", approved}, {"approvalStatus", "approved"}})
                    .is_null());

    const Json second = refresh(s, false);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0]["id"], approved);
    EXPECT_EQ(second[0]["approvalStatus"], "approved");
    EXPECT_EQ(second[1]["title"], first[0]["title"]);

    // A pending proposal that started a run keeps its link.
    const std::int64_t linked = second[1]["id"];
    exec("INSERT INTO agent_runs (run_id, goal, schema_signature, lane, status) VALUES ('run1', 'g', '', 'sql_bi', 'planned')");
    exec("INSERT INTO operator_plane_proposal_run_links (proposal_id, run_id) VALUES (" + std::to_string(linked) +
         ", 'run1')");
    const Json third = refresh(s, false);
    ASSERT_EQ(third.size(), 3u);
    EXPECT_EQ(third[1]["id"], linked);
    EXPECT_EQ(count("SELECT COUNT(*) FROM operator_plane_proposal_run_links"), 1);

    // The catalog cannot be read: the refresh fails and the old proposals stay.
    exec("INSERT INTO catalog_datasets (dataset_id, name, layer, sink_uri, version) VALUES ('bad', 'n', 'raw', 's', 'x')");
    EXPECT_FALSE(error("refresh_operator_plane_proposals", {{"sessionId", s}}).empty());
    EXPECT_EQ(ok("list_operator_plane_proposals", {{"sessionId", s}}), third);

    // An unknown session: nothing deleted, nothing written.
    exec("DELETE FROM catalog_datasets WHERE dataset_id = 'bad'");
    EXPECT_EQ(error("refresh_operator_plane_proposals", {{"sessionId", "ops_none"}}), "FOREIGN KEY constraint failed");
    EXPECT_EQ(count("SELECT COUNT(*) FROM operator_plane_proposals"), 3);
    EXPECT_EQ(ok("list_operator_plane_proposals", {{"sessionId", "ops_none"}}), Json::array());
}

TEST_F(OperatorPlaneTest, PlainStatusAcceptsOnlyTheThreeWords) {
    const std::string s = session();
    const std::int64_t id = refresh(s, false)[0]["id"];
    for (const char* bad : {"Approved", " approved", "approved ", "executed", ""})
        EXPECT_EQ(error("set_operator_plane_proposal_status", {{"proposalId", id}, {"approvalStatus", bad}}),
                  "invalid approval_status")
            << bad;
    ok("set_operator_plane_proposal_status", {{"proposalId", id}, {"approvalStatus", "rejected"}});
    ok("set_operator_plane_proposal_status", {{"proposalId", id}, {"approvalStatus", "rejected"}});
    EXPECT_EQ(ok("list_operator_plane_proposals", {{"sessionId", s}})[0]["approvalStatus"], "rejected");
    EXPECT_TRUE(ok("set_operator_plane_proposal_status", {{"proposalId", 999}, {"approvalStatus", "approved"}}).is_null());

    runtime_->app->knowledge_base->set(nullptr);
    EXPECT_EQ(error("create_operator_plane_session", {{"intentText", "x"}}), "Knowledge base not initialized");
    EXPECT_EQ(error("refresh_operator_plane_proposals", {{"sessionId", s}}), "Knowledge base not initialized");
    EXPECT_EQ(error("list_operator_plane_proposals", {{"sessionId", s}}), "Knowledge base not initialized");
    EXPECT_EQ(error("set_operator_plane_proposal_status", {{"proposalId", id}, {"approvalStatus", "pending"}}),
              "Knowledge base not initialized");
}

}  // namespace
}  // namespace varnoth::testing
