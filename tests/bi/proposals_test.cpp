// The auto-dashboard and publish-embed proposals through the real queue, and the draft they use.
#include "bi/bi_fixture.hpp"
#include "common/crypto.hpp"
#include "drafting/dashboard_draft.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/workspace_docs_store.hpp"
#include "sessions/fake_engine.hpp"

#include <regex>

namespace varnoth::testing {
namespace {

// Follows two kinds of proposal from the enqueue command to the stored rows. A dashboard goal and
// schema become a drafted document; its hash gives the request id, and if the role allows it the
// same call approves it and writes a dashboard, a layout snapshot and a memory fact. A
// publish-embed request is queued and stays pending. Repeating a request finds the earlier
// proposal through its request id. This default schema has two tables, of which the draft uses the
// first.
const std::string kSchema = R"({"tables":[{"name":"orders","columns":[]},{"name":"other"}]})";

// The helpers are used in a fixed order: set_role before auto_dashboard, because approval is
// decided inside that call, and revision afterwards with the proposalId it returned.
class Proposals : public BiTest {
protected:
    Json auto_dashboard(const std::string& goal, const std::string& schema = kSchema) {
        return ok("enqueue_auto_dashboard_proposal", {{"goal", goal}, {"schemaJson", schema}});
    }
    // Returns the three JSON columns of the first revision as raw text, not parsed, because the
    // tests hash and compare the exact stored characters. A proposal without that revision gives
    // null.
    Json revision(std::int64_t proposal) {
        auto conn = kb_->acquire();
        auto rows = conn->query("SELECT before_json, proposed_json, after_preview_json FROM unified_proposal_revisions "
                                "WHERE proposal_id = ?1 AND revision_index = 1",
                                {proposal});
        if (!rows.next()) return nullptr;
        return {{"before", rows.text("before_json")},
                {"proposed", rows.text("proposed_json")},
                {"after", rows.text("after_preview_json")}};
    }
    // The role is kept as a memory fact of the active workspace. It is an upsert under one key, so
    // a second call replaces the role.
    void set_role(const std::string& role) {
        memory::upsert_workspace_memory_fact(*kb_, kb_->get_active_workspace_id(), "governance", "local_rbac_role",
                                             role, std::nullopt, "{}", std::nullopt);
    }
};

TEST_F(Proposals, AutoDashboardIsQueuedApprovedAndRecorded) {
    // At 200 characters the goal is longer than both cuts: the proposal title keeps 80 of them and
    // the dashboard name 120.
    const std::string goal = std::string(150, 'x') + std::string(50, 'y');
    Json row = auto_dashboard(goal);
    EXPECT_EQ(row["status"], "approved");
    EXPECT_EQ(row["kind"], "dashboard_spec");
    EXPECT_EQ(row["riskTier"], "medium");
    EXPECT_EQ(row["priority"], 80);
    EXPECT_EQ(row["owner"], "dashboard.ui");
    EXPECT_EQ(row["sourceTool"], "enqueue_auto_dashboard_proposal");
    EXPECT_TRUE(row["sourceRunId"].is_null());
    // The decision is recorded under the builder's own name, as no person took part.
    EXPECT_EQ(row["decidedBy"], "ui.dashboard.auto");
    EXPECT_EQ(row["title"], "Auto-dashboard: " + std::string(80, 'x'));

    const std::int64_t id = row["proposalId"];
    Json rev = revision(id);
    const std::string proposed = rev["proposed"];
    // The hash is taken over the stored text itself, so a change in key order or spacing would
    // change it.
    const std::string hash = crypto::sha256_hex(proposed);
    // The first 16 hex digits of the hash form the request id, which ties an identical draft to
    // the same proposal.
    EXPECT_EQ(row["requestId"], "dashboard-auto-ui:" + hash.substr(0, 16));
    EXPECT_EQ(rev["before"], R"({"source":"ui.auto"})");
    // One widget is drafted even though the schema lists two tables.
    EXPECT_EQ(rev["after"], R"({"widgetCount":1,"source":"enqueue_auto_dashboard_proposal"})");
    const Json doc = Json::parse(proposed);
    EXPECT_EQ(doc["widgets"][0]["sql"], "SELECT * FROM \"orders\" LIMIT 100");
    EXPECT_EQ(doc["meta"]["name"], goal.substr(0, 120));

    Json snaps = ok("list_layout_snapshots");
    ASSERT_EQ(snaps.size(), 1u);
    // The snapshot keeps the full hash and the proposal id, so a saved layout can be traced to the
    // document that was approved.
    EXPECT_EQ(snaps[0]["spec_hash"], hash);
    EXPECT_EQ(snaps[0]["proposal_id"], id);
    Json dashboards = ok("get_dashboards");
    ASSERT_EQ(dashboards.size(), 1u);
    EXPECT_EQ(snaps[0]["dashboard_id"], dashboards[0]["id"]);
    EXPECT_EQ(dashboards[0]["name"], goal.substr(0, 120));

    auto facts = memory::list_workspace_memory_facts(*kb_, kb_->get_active_workspace_id(), 50);
    // The fact is looked up by scope, since the workspace may hold other facts as well.
    auto fact = std::find_if(facts.begin(), facts.end(), [](auto& f) { return f.scope == "outcome_artifacts"; });
    ASSERT_NE(fact, facts.end());
    const std::string snapshot_id = snaps[0]["snapshot_id"];
    // The key joins proposal and snapshot: proposal 7 with snapshot snap_a would give
    // dashboard_spec:7:snap_a.
    EXPECT_EQ(fact->key, "dashboard_spec:" + std::to_string(id) + ":" + snapshot_id);
    EXPECT_EQ(fact->value_text, "approved_dashboard_layout_snapshot");
    EXPECT_EQ(fact->evidence_json, Json({{"proposalId", id},
                                         {"dashboardId", dashboards[0]["id"]},
                                         {"snapshotId", snapshot_id},
                                         {"decidedBy", "ui.dashboard.auto"},
                                         {"auto", true}})
                                       .dump());
}

TEST_F(Proposals, AutoDashboardQuotesForTheActiveEngineNotTheSchemaText) {
    // The active engine and the schema text disagree here. Following the text would give
    // backticks; following the engine gives double quotes, with each part of sales.orders quoted
    // separately.
    runtime_->app->active_engine->set(std::make_shared<FakeEngine>("postgresql"));
    const Json row = auto_dashboard("g", R"({"engine_kind":"bigquery","tables":[{"name":"sales.orders"}]})");
    const Json doc = Json::parse(revision(row["proposalId"].get<std::int64_t>())["proposed"].get<std::string>());
    EXPECT_EQ(doc["widgets"][0]["sql"], R"(SELECT * FROM "sales"."orders" LIMIT 100)");
}

TEST_F(Proposals, AutoDashboardTitleCountsCharactersNotBytes) {
    // Each of these 100 characters takes two bytes in UTF-8. A cut at 80 bytes would keep only 40
    // of them, while the expected 80 characters fill 160 bytes.
    const std::string goal = [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "\u00e9";
        return s;
    }();
    Json row = auto_dashboard(goal);
    EXPECT_EQ(row["title"], "Auto-dashboard: " + goal.substr(0, 160));  // 80 two-byte characters
}

TEST_F(Proposals, AViewerRoleLeavesTheDashboardADraft) {
    // The role does not block the request. The proposal is queued as usual, but it stays undecided
    // and no dashboard or snapshot is written.
    set_role("viewer");
    Json row = auto_dashboard("Revenue");
    EXPECT_EQ(row["status"], "pending");
    EXPECT_TRUE(row["decidedBy"].is_null());
    EXPECT_EQ(count("SELECT COUNT(*) FROM dashboards"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM layout_snapshots"), 0);
    set_role("editor");
    // The goal is part of the document, so a new goal gives a new hash and a new proposal instead
    // of the pending one.
    EXPECT_EQ(auto_dashboard("Revenue 2")["status"], "approved");
}

// The builder approves the document it drafted, not whatever a proposal queued before under the
// same key has since been revised to.
TEST_F(Proposals, ARevisedDraftWaitsForAPerson) {
    // The viewer role keeps the first proposal pending, which leaves it open to be revised.
    set_role("viewer");
    const std::int64_t id = auto_dashboard("Revenue")["proposalId"];
    const std::string other = R"({"version":2,"meta":{"name":"Other"},"widgets":[{"id":"w","sql":"select 2","title":"T"}]})";
    ok("revise_unified_proposal", {{"input", {{"proposalId", id}, {"beforeJson", "{}"}, {"proposedJson", other},
                                              {"afterPreviewJson", "{}"}, {"revisionIndex", 1}}}});
    set_role("owner");
    // The same goal drafts the same document and so finds the same proposal. The owner role would
    // allow approval, but the proposal now holds the "Other" document, so it must stay pending.
    const Json again = auto_dashboard("Revenue");
    EXPECT_EQ(again["proposalId"], id);
    EXPECT_EQ(again["status"], "pending");
    EXPECT_EQ(count("SELECT COUNT(*) FROM dashboards"), 0);
}

TEST_F(Proposals, WithoutAWorkspaceTheApprovalStillHappensWithoutAFact) {
    // Foreign keys are switched off so that the rows referring to a workspace do not get in the
    // way of its deletion. SQLite applies that setting per connection, so it has to run in the
    // same call as the deletes.
    exec("PRAGMA foreign_keys = OFF; DELETE FROM workspaces; DELETE FROM schema_meta WHERE key = "
         "'identity.active_workspace_id'");
    EXPECT_EQ(auto_dashboard("Revenue")["status"], "approved");
    EXPECT_EQ(count("SELECT COUNT(*) FROM dashboards"), 1);
    // The fact belongs to a workspace, so without one it is left out, and the dashboard is saved
    // all the same.
    EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_memory_facts WHERE scope = 'outcome_artifacts'"), 0);
}

TEST_F(Proposals, BadSchemasQueueNothing) {
    // The cases follow the order of the checks: the text must parse, then hold a tables array,
    // then have at least one table.
    const std::pair<const char*, std::string> cases[] = {
        {"{", "invalid schema_json: "},
        {"[]", "schema_json has no tables array"},
        {R"({"tables":{}})", "schema_json has no tables array"},
        {R"({"tables":[]})", "schema_json tables array is empty"},
    };
    for (const auto& [schema, want] : cases)
        EXPECT_EQ(error("enqueue_auto_dashboard_proposal", {{"goal", "g"}, {"schemaJson", schema}}).rfind(want, 0), 0u)
            << schema;
    EXPECT_EQ(count("SELECT COUNT(*) FROM unified_proposals"), 0);
}

// The table is quoted for the engine the widget runs on; the kind the schema text names changes
// nothing.
TEST(DashboardDraft, QuotesTheTableForTheEngineThatRunsIt) {
    using sql::Dialect;
    // BigQuery names go in backticks with a backslash before an inner backtick or double quote;
    // the other dialects use double quotes and double an inner one. A table without a name, or one
    // that is not an object, becomes "dataset". Names that contain SQL, such as x; DROP TABLE y,
    // stay inside a single quoted identifier.
    const std::tuple<const char*, Dialect, const char*> cases[] = {
        {R"({"tables":[{"name":"or`ders"}]})", Dialect::BigQuery, R"(SELECT * FROM `or\`ders` LIMIT 100)"},
        {R"({"tables":[{"name":"or`ders"}]})", Dialect::DuckDb, R"(SELECT * FROM "or`ders" LIMIT 100)"},
        {R"({"tables":[{"columns":[]}]})", Dialect::DuckDb, R"(SELECT * FROM "dataset" LIMIT 100)"},
        {R"({"tables":[5]})", Dialect::BigQuery, "SELECT * FROM `dataset` LIMIT 100"},
        {R"({"tables":[{"name":"we\"ird"}]})", Dialect::PostgreSql, R"(SELECT * FROM "we""ird" LIMIT 100)"},
        {R"({"tables":[{"name":"sales.orders"}]})", Dialect::PostgreSql, R"(SELECT * FROM "sales"."orders" LIMIT 100)"},
        {R"({"engine_kind":"bigquery","tables":[{"name":"a` b"}]})", Dialect::DuckDb, R"(SELECT * FROM "a` b" LIMIT 100)"},
        {R"({"engine_kind":"postgresql","tables":[{"name":"x\" OR 1=1"}]})", Dialect::BigQuery,
         R"(SELECT * FROM `x\" OR 1=1` LIMIT 100)"},
        {R"({"engine_kind":"duckdb","tables":[{"name":"x; DROP TABLE y"}]})", Dialect::Trino,
         R"(SELECT * FROM "x; DROP TABLE y" LIMIT 100)"},
    };
    for (const auto& [schema, dialect, want] : cases)
        EXPECT_EQ(drafting::dashboard_draft(schema, "g", dialect)["widgets"][0]["sql"], want) << schema;

    // These parts do not depend on the table. They have to come out the same on every run, because
    // the request id is a hash of the whole document and a varying field would queue a repeat as a
    // new proposal.
    const Json doc = drafting::dashboard_draft(R"({"tables":[{"name":"t"}]})", "Goal", Dialect::DuckDb);
    EXPECT_EQ(doc["version"], 2);
    EXPECT_EQ(doc["ui"]["layout"]["columns"], 12);
    EXPECT_EQ(doc["widgets"][0]["title"], "Goal \u2014 sample");
    EXPECT_EQ(doc["widgets"][0]["id"], "draft_widget_1");
    EXPECT_EQ(doc["meta"]["description"], "Deterministic scaffold from dashboard.draft (Phase 4).");
}

TEST_F(Proposals, PublishEmbedIsQueuedOnceForTheTrimmedPair) {
    // Both values carry outer spaces, and the title, the request id and the stored revision must
    // all use the trimmed form.
    Json first = ok("enqueue_publish_embed_proposal", {{"title", "  Sales board "}, {"embedPath", " /d/1 "}});
    EXPECT_EQ(first["kind"], "publish_embed");
    EXPECT_EQ(first["riskTier"], "high");
    EXPECT_EQ(first["priority"], 76);
    EXPECT_EQ(first["owner"], "publish.ui");
    EXPECT_EQ(first["sourceTool"], "enqueue_publish_embed_proposal");
    EXPECT_TRUE(first["sourceRunId"].is_null());
    // Unlike the auto-dashboard, this high-risk proposal is not approved in the same call.
    EXPECT_EQ(first["status"], "pending");
    EXPECT_EQ(first["criticReasonsJson"], "[]");
    EXPECT_EQ(first["costPreviewJson"], "{}");
    EXPECT_EQ(first["title"], "Publish / embed: Sales board");
    // The trimmed title and path are joined with a bar and hashed, and the first 12 hex digits are
    // used.
    EXPECT_EQ(first["requestId"], "publish-embed-ui:" + crypto::sha256_hex("Sales board|/d/1").substr(0, 12));
    EXPECT_TRUE(std::regex_match(first["requestId"].get<std::string>(), std::regex("publish-embed-ui:[0-9a-f]{12}")));

    Json again = ok("enqueue_publish_embed_proposal", {{"title", "Sales board"}, {"embedPath", "/d/1"}});
    // The whole row is equal, so the repeat neither adds a proposal nor alters the existing one.
    EXPECT_EQ(again, first);
    EXPECT_NE(ok("enqueue_publish_embed_proposal", {{"title", "Sales board"}, {"embedPath", "/d/2"}})["proposalId"],
              first["proposalId"]);
    Json rev = revision(first["proposalId"]);
    EXPECT_EQ(rev["proposed"], R"({"title":"Sales board","embedPath":"/d/1","channels":["embed"],"source":"publish_rail_ui"})");
    EXPECT_EQ(rev["before"], R"({"hint":"before_publish"})");
    EXPECT_EQ(rev["after"], R"({"effect":"signed_embed_after_approval"})");
    // Two proposals with one revision each: the one for /d/1 and the one for /d/2. The repeated
    // request added none.
    EXPECT_EQ(count("SELECT COUNT(*) FROM unified_proposal_revisions"), 2);

    // Both values are blank here, and the title is the one reported, so it is checked first.
    EXPECT_EQ(error("enqueue_publish_embed_proposal", {{"title", "  "}, {"embedPath", ""}}), "title is required");
    EXPECT_EQ(error("enqueue_publish_embed_proposal", {{"title", "t"}, {"embedPath", " \t"}}), "embed_path is required");
    // The limit applies to the title as stored, with its prefix. "Publish / embed: " has 17
    // characters, so 262,200 bytes are reported as 262,217.
    EXPECT_EQ(error("enqueue_publish_embed_proposal", {{"title", bytes(262'200)}, {"embedPath", "p"}}),
              size_error("unified_proposals.title", 262'200 + 17));
}

}  // namespace
}  // namespace varnoth::testing
