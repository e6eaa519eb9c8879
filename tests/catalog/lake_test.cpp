// Lake provisioning, lake publish proposals and the outcome audit export.
#include "catalog/catalog_fixture.hpp"
#include "memory/proposal_store.hpp"
#include "memory/workspace_docs_store.hpp"

#include <fstream>
#include <sstream>

namespace varnoth::testing {
namespace {

// Binary mode avoids newline translation, so the comparison with the golden file is byte for byte.
// A file that cannot be opened reads as an empty string.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST_F(CatalogTest, ProvisioningLaysOutOneDatasetPerZoneAndRecordsTheRequest) {
    const Json input = {{"requestId", "ws-1"}, {"baseUri", "s3://lake/raw/"}, {"datasetPrefix", " sales "}};
    Json rows = ok("lake_provision", {{"input", input}});
    // Stops the test here if the count is wrong, since the loop reads three rows by index. No
    // zones were sent, so bronze, silver and gold are the default, in that order.
    ASSERT_EQ(rows.size(), 3u);
    const char* zones[] = {"bronze", "silver", "gold"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string zone = zones[i];
        EXPECT_EQ(rows[i]["datasetId"], "sales_" + zone);
        EXPECT_EQ(rows[i]["name"], "sales " + zone);
        EXPECT_EQ(rows[i]["layer"], zone);
        EXPECT_EQ(rows[i]["sinkUri"], "s3://lake/raw/" + zone);
        EXPECT_EQ(rows[i]["warehouseUri"], "s3://lake/raw/");
        EXPECT_EQ(rows[i]["openTableFormat"], "raw");
        EXPECT_EQ(rows[i]["version"], 1);
    }
    // The fact is found by "req:" and the request id in the active workspace. Its evidence is
    // compared as text, so key order matters, and it holds the request as sent: padded prefix,
    // empty zones list.
    const auto fact = memory::get_workspace_memory_fact(*kb_, kb_->get_active_workspace_id(), "lake_provision", "req:ws-1");
    ASSERT_TRUE(fact.has_value());
    EXPECT_EQ(fact->evidence_json, R"({"requestId":"ws-1","zones":[],"baseUri":"s3://lake/raw/","datasetPrefix":" sales "})");
    EXPECT_EQ(fact->value_text, "applied");

    // Repeating rewrites the datasets as an edit of what is stored (an edited one moves one version
    // past it, one left as it was keeps its version), and the request keeps one fact.
    memory::CatalogDatasetInput edited;
    edited.dataset_id = "sales_gold";
    edited.name = edited.layer = edited.sink_uri = "edited";
    edited.version = 1;
    EXPECT_EQ(memory::upsert_catalog_dataset(*kb_, edited).version, 2);
    // Gold was stored at 1, the edit made it 2, and writing the provisioned values back makes it
    // 3. Silver already matches what would be written and stays at 1.
    Json again = ok("lake_provision", {{"input", input}});
    EXPECT_EQ(again[1]["version"], 1);
    EXPECT_EQ(again[2]["version"], 3);
    EXPECT_EQ(again[2]["name"], "sales gold");
    EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_memory_facts WHERE scope = 'lake_provision'"), 1);

    // Zones that are given replace the default. The blank one is skipped, so three entries give
    // two rows and index 1 is gold. The layer keeps its capital letter, and the whole run of
    // slashes at the end of the base is dropped.
    Json zoned = ok("lake_provision", {{"input", {{"requestId", "ws-2"}, {"baseUri", "/data///"}, {"datasetPrefix", "p"},
                                                  {"zones", {"Bronze", "  ", "gold"}}}}});
    ASSERT_EQ(zoned.size(), 2u);
    EXPECT_EQ(zoned[0]["layer"], "Bronze");
    EXPECT_EQ(zoned[1]["sinkUri"], "/data/gold");

    EXPECT_EQ(error("lake_provision", {{"input", {{"requestId", "  "}, {"baseUri", "x"}, {"datasetPrefix", "q"}}}}),
              "lake_provision requires a non-empty request_id (HITL idempotency / audit correlation).");
    // The refusal must come before any write. In LIKE the underscore matches any one character, so
    // this pattern covers q_bronze and the like.
    EXPECT_EQ(count("SELECT COUNT(*) FROM catalog_datasets WHERE dataset_id LIKE 'q_%'"), 0);
}

TEST_F(CatalogTest, PublishProposalIsOnePerTrimmedTableName) {
    Json first = ok("enqueue_lake_publish_proposal", {{"tableName", " sales "}});
    // The id is compared with a fixed text, so it has to come out the same for this table name on
    // each run. The repeat further down relies on finding the same proposal again.
    EXPECT_EQ(first["requestId"], "lake-publish-ui:e04eb29020ea");
    EXPECT_EQ(first["kind"], "lake_provision");
    EXPECT_EQ(first["title"], "Lake publish: sales");
    EXPECT_EQ(first["riskTier"], "high");
    EXPECT_EQ(first["priority"], 88);
    EXPECT_EQ(first["owner"], "lake.ui");
    EXPECT_EQ(first["sourceTool"], "enqueue_lake_publish_proposal");
    EXPECT_EQ(first["status"], "pending");
    const auto revisions = memory::list_unified_proposal_revisions(*kb_, first["proposalId"]);
    ASSERT_EQ(revisions.size(), 1u);
    EXPECT_EQ(revisions[0].before_json, "{}");
    EXPECT_EQ(revisions[0].proposed_json, R"({"tableName":"sales","targetCatalog":"iceberg","source":"lake_publish_wizard"})");
    EXPECT_EQ(revisions[0].after_preview_json, R"({"effect":"provision_after_approval"})");

    // A repeated request returns the existing proposal with its present status, so a rejected one
    // is not put back to pending.
    exec("UPDATE unified_proposals SET status = 'rejected'");
    Json again = ok("enqueue_lake_publish_proposal", {{"tableName", "sales"}});
    EXPECT_EQ(again["proposalId"], first["proposalId"]);
    EXPECT_EQ(again["status"], "rejected");
    // The name is trimmed but its case is kept: " sales " and "sales" share a proposal, "Sales"
    // gets its own.
    EXPECT_NE(ok("enqueue_lake_publish_proposal", {{"tableName", "Sales"}})["proposalId"], first["proposalId"]);
    EXPECT_EQ(error("enqueue_lake_publish_proposal", {{"tableName", "   "}}), "table_name is required");
}

// Adds facts with chosen times and a target path in the fixture's folder, so that the exported
// lines can be compared with a fixed file.
class AuditExportTest : public CatalogTest {
protected:
    void SetUp() override {
        // The override hides the base version, so it must be called here, before kb_ is used.
        CatalogTest::SetUp();
        workspace_ = kb_->get_active_workspace_id();
    }
    // Stores the fact through the normal upsert, then overwrites both its times. The update
    // selects by scope and key but not by workspace, so two facts that share both would both get
    // the new time; give each fact its own key.
    void fact(const std::string& scope, const std::string& key, const std::string& value, const std::string& time,
              const std::string& workspace = "") {
        memory::upsert_workspace_memory_fact(*kb_, workspace.empty() ? workspace_ : workspace, scope, key, value,
                                             std::nullopt, "{}", std::nullopt);
        auto conn = kb_->acquire();
        conn->execute("UPDATE workspace_memory_facts SET created_at = ?1, updated_at = ?1 WHERE scope = ?2 AND key = ?3",
                      {time, scope, key});
    }
    std::string path() const { return (dir_ / "audit.jsonl").string(); }
    std::string workspace_;
};

TEST_F(AuditExportTest, WritesSnapshotsThenOutcomeFactsAsGoldenLines) {
    exec(R"sql(INSERT INTO layout_snapshots (snapshot_id, spec_hash, configuration, recipe_json, proposal_id,
            dashboard_id, created_at) VALUES
            ('s-old', 'h1', 'c', '{}', NULL, NULL, '2024-01-01 00:00:00'),
            ('s-new', 'h2', 'c', '{}', 7, 3, '2024-02-01 00:00:00');
        INSERT INTO workspaces (workspace_id, name) VALUES ('elsewhere', 'other');)sql");
    // The line break and the quotes must be escaped, or this value would spill over more than one
    // line of the export. It is also added before r1 although its time is a day later.
    fact("outcome_artifacts", "a1", "line one\nsaid \"ok\" — done", "2024-03-02 00:00:00");
    fact("proposal_rejections", "r1", "too risky", "2024-03-01 00:00:00");
    fact("Outcome_artifacts", "a2", "case differs", "2024-03-03 00:00:00");
    fact("lake_provision", "req:x", "applied", "2024-03-04 00:00:00");
    fact("outcome_artifacts", "a3", "other workspace", "2024-03-05 00:00:00", "elsewhere");

    // The four lines are two snapshots, a1 and r1. Left out are a2, as scopes are compared with
    // case, the lake_provision fact, which is no outcome, and a3, which belongs to another
    // workspace.
    EXPECT_EQ(ok("export_outcome_audit_jsonl", {{"targetPath", path()}}), 4);
    EXPECT_EQ(file_text(path()), file_text(VARNOTH_CATALOG_TEST_DIR "/golden/outcome_audit.jsonl"));
    // Again to the same path: replaced, not appended.
    EXPECT_EQ(ok("export_outcome_audit_jsonl", {{"targetPath", path()}}), 4);
    EXPECT_EQ(file_text(path()), file_text(VARNOTH_CATALOG_TEST_DIR "/golden/outcome_audit.jsonl"));
}

TEST_F(AuditExportTest, KeepsTheNewestFiveHundredSnapshotsAndFailsOnAMissingFolder) {
    // Nothing to export is a success: the answer is 0 and the text is empty.
    EXPECT_EQ(ok("export_outcome_audit_jsonl", {{"targetPath", path()}}), 0);
    EXPECT_EQ(file_text(path()), "");
    // The rows are one minute apart, s600 being the newest. Keeping 500 of 600 leaves s101 to
    // s600, so s100 and s101 lie on either side of the cut.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
         "INSERT INTO layout_snapshots (snapshot_id, spec_hash, configuration, recipe_json, created_at) "
         "SELECT 's' || i, 'h', 'c', '{}', datetime('2024-01-01', '+' || i || ' minutes') FROM n");
    EXPECT_EQ(ok("export_outcome_audit_jsonl", {{"targetPath", path()}}), 500);
    const std::string text = file_text(path());
    // Counting line breaks counts records, because the last line ends in one too.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 500);
    EXPECT_EQ(text.find("\"s100\""), std::string::npos);  // among the 100 oldest
    EXPECT_NE(text.find("\"s101\""), std::string::npos);

    // The export does not create missing folders; the caller gets the system's own error text.
    const std::string missing = (dir_ / "no" / "such" / "audit.jsonl").string();
    EXPECT_EQ(error("export_outcome_audit_jsonl", {{"targetPath", missing}}), "No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace varnoth::testing
