// Decisions: the role × kind × current-status table, rejections and their facts, and each arm's
// effects and outcome fact (scope, key, value, evidence key order).
#include "common/crypto.hpp"
#include "memory/proposal_store.hpp"
#include "memory/workspace_docs_store.hpp"
#include "proposals/proposal_claim.hpp"
#include "proposals/sources.hpp"
#include "proposals_fixture.hpp"
#include "query_engine/engine.hpp"

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace varnoth::testing {
namespace {

// These tests drive decide_unified_proposal and then read the store back, so they check both the
// reply and what the decision left behind. A typical test enqueues a proposal, perhaps revises it
// or forces its status, decides it, and compares the proposal's status, the arm's own tables and
// its row in workspace_memory_facts. Evidence JSON is compared as text, which pins the order of
// its keys. The fixture freezes the proposals clock at this value, so the tests can build fact
// keys that carry a time. Failures are forced with database triggers, which must be dropped before
// a later decision in the same test can succeed. Tests that send SQL swap the active engine for
// one that records what it receives.
constexpr std::int64_t kNow = 1'700'000'000'123;

// Records every SQL text; fails those containing "boom".
class RecordingEngine : public QueryEngine {
public:
    // Records the text before it throws or sleeps, so a failed or timed-out statement still counts
    // in seen(). The lock is held through the sleep as well, so a seen() call made meanwhile waits
    // until the slow statement has ended.
    QueryResult execute_query(std::string_view sql, const CancelToken&) const override {
        std::lock_guard lock(mutex_);
        seen_.emplace_back(sql);
        if (sql.find("boom") != std::string_view::npos) throw Error("relation boom does not exist");
        // Longer than the 30 ms time-out that the time-out test sets, so a statement containing
        // this word is still running when its caller gives up.
        if (sql.find("slow") != std::string_view::npos) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return QueryResult::make({"x"}, {});
    }
    SchemaInfo get_schema_info(std::string_view, std::string_view, const CancelToken&) const override { return {}; }
    std::string_view engine_kind() const override { return "local_stub"; }
    // Returns a copy taken under the lock, so a test can compare it while another thread is still
    // inside execute_query.
    std::vector<std::string> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    // Both members are mutable because the interface declares execute_query const, yet this engine
    // has to record in it.
    mutable std::mutex mutex_;
    mutable std::vector<std::string> seen_;
};

class DecisionsTest : public ProposalsTest {
protected:
    // With the clock pinned, two decisions in one test fall on the same millisecond. Facts whose
    // keys differ only by time therefore land on one row, and expected keys can be written out,
    // such as "proposal:1:1700000000123" for proposal 1.
    void SetUp() override {
        ProposalsTest::SetUp();
        proposals::set_clock([] { return kNow; });
    }
    // The clock and the random source are set through free functions, not fixture members, so they
    // would outlast this object. Both are cleared even though few tests set the random source, so
    // no override reaches the next test.
    void TearDown() override {
        proposals::set_clock(nullptr);
        proposals::set_random_source(nullptr);
        ProposalsTest::TearDown();
    }

    // An approval names the latest revision, as the page does; other decisions name none.
    static Json decision(std::int64_t id, const std::string& status, const Json& extra) {
        // The comparison is exact: a misspelt status such as "Approved" takes the second branch
        // and is sent without a revision.
        Json args = status == "approved" ? approval(id) : Json{{"input", {{"proposalId", id}}}};
        args["input"]["status"] = status;
        // Copied last, so extra can replace what was set before. Passing {"revisionIndex",
        // nullptr} overwrites the revision with JSON null, and {"revisionIndex", 1} names an older
        // one.
        for (const auto& [k, v] : extra.items()) args["input"][k] = v;
        return args;
    }
    static Json decide(std::int64_t id, const std::string& status, const Json& extra = Json::object()) {
        return ok("decide_unified_proposal", decision(id, status, extra));
    }
    static std::string decide_error(std::int64_t id, const std::string& status, const Json& extra = Json::object()) {
        return error("decide_unified_proposal", decision(id, status, extra));
    }
    // Clears the whole governance scope first, so a role from an earlier loop step cannot remain.
    // Passing nullopt leaves no role fact at all, which is a case of its own: without a fact
    // approvals pass, while an unknown role such as "boss" is treated as a viewer.
    void set_role(const std::optional<std::string>& role) {
        exec("DELETE FROM workspace_memory_facts WHERE scope = 'governance'");
        if (!role) return;
        auto conn = kb_->acquire();
        // The role is bound as a parameter and stored verbatim, so the padding and capitals of "
        // VIEWER " reach the code under test.
        conn->execute("INSERT INTO workspace_memory_facts (workspace_id, scope, key, value_text) "
                      "VALUES ('ws_default', 'governance', 'local_rbac_role', ?1)",
                      {*role});
    }
    // Writes the row directly, past the decision code. A proposal can thus be made "approved"
    // without its arm having run or any fact having been written.
    void set_status(std::int64_t id, const std::string& status) {
        auto conn = kb_->acquire();
        conn->execute("UPDATE unified_proposals SET status = ?2 WHERE proposal_id = ?1", {id, status});
    }
    std::optional<memory::WorkspaceMemoryFactRow> fact(const std::string& scope, const std::string& key) {
        return memory::get_workspace_memory_fact(*kb_, "ws_default", scope, key);
    }
    // The scope is pasted into the SQL text, so callers pass plain literals. The count spans all
    // workspaces, unlike fact(), which looks in ws_default.
    std::int64_t facts_of(const std::string& scope) {
        return count("SELECT COUNT(*) FROM workspace_memory_facts WHERE scope = '" + scope + "'");
    }
    // The proposal must exist, because the lookup result is dereferenced without a check.
    std::string status_of(std::int64_t id) { return memory::get_unified_proposal(*kb_, id)->status; }
};

// A proposed document each arm accepts.
const std::map<std::string, std::string> kValidDocuments = {
    {"dq_rule", R"({"rule":{"rule_id":"r1","name":"Rule","severity":"high","rule_json":"SELECT 1"}})"},
    {"dq_gate", R"({"promotion_id":" p1 ","dq_gate":{"status":"pass","evidence_ids":["e1"]}})"},
    {"mapping_spec",
     R"({"mapping_id":"m1","version":1,"source":{"dataset_id":"a"},"target":{"dataset_id":"b"},"transforms":[{}]})"},
    {"sql_patch", R"({"goal":"speed up","mode":"proposal_only"})"},
    {"dashboard_spec", R"({"version":2,"meta":{"name":" Sales "},"widgets":[{"id":"w","sql":"select 1","title":"T"}]})"},
    {"governance_rule", R"({"datasetId":"d","maskingRules":[{"column":"c","rule":"hash"}]})"},
    {"publish_embed", "{}"},
    {"lake_provision", "{}"},
    {"execute_compute", "{}"},
    {"Mapping_Spec", "{}"},
};

// Walks 8 roles, 10 kinds and 3 current statuses, 240 proposals in all, and works out the expected
// answer for each from the rules in the loop. A refusal must also leave the forced status as it
// was.
TEST_F(DecisionsTest, ApprovalFollowsRoleKindAndCurrentStatus) {
    const std::string viewer_refusal = "Local RBAC: role is viewer \u2014 approving unified proposals is blocked.";
    const std::string editor_refusal =
        "Local RBAC: editors may not approve lake_provision, publish_embed, or mapping_spec proposals.";
    struct Role {
        std::optional<std::string> fact;
        char kind;  // v viewer, e editor, o approver or owner
    };
    // The stored role is read without regard to case or surrounding spaces, so "  VIEWER " and
    // "Editor" count as viewer and editor. An unknown role falls to the most restricted class, and
    // a missing fact to the least restricted.
    const Role roles[] = {{std::nullopt, 'o'}, {"viewer", 'v'}, {"  VIEWER ", 'v'}, {"Editor", 'e'},
                          {"approver", 'o'},   {"owner", 'o'},  {"boss", 'v'},      {"", 'v'}};
    // Runs on across all three loops, so each proposal gets its own request id, from d0 to d239.
    int n = 0;
    for (const Role& role : roles) {
        set_role(role.fact);
        for (const auto& [kind, doc] : kValidDocuments) {
            for (const char* current : {"pending", "approved", "rejected"}) {
                const std::string label = role.fact.value_or("(none)") + " " + kind + " " + current;
                const std::int64_t id = enqueue("d" + std::to_string(n++), kind, doc)["proposalId"];
                set_status(id, current);
                // Kinds are compared exactly, so the Mapping_Spec entry is not one of these three
                // and an editor's approval of it is expected to pass.
                const bool editor_blocked =
                    kind == "mapping_spec" || kind == "publish_embed" || kind == "lake_provision";
                std::string expected;
                // The order of these branches is the order of precedence. A viewer approving an
                // already approved proposal gets the viewer refusal, and an editor approving a
                // rejected mapping_spec gets the editor refusal; the status matters once the role
                // allows the approval.
                if (role.kind == 'v') expected = viewer_refusal;
                else if (role.kind == 'e' && editor_blocked) expected = editor_refusal;
                else if (current != std::string("pending")) expected = "proposal_not_pending_or_missing";
                if (expected.empty()) {
                    EXPECT_EQ(decide(id, "approved", {{"decidedBy", "ui"}})["status"], "approved") << label;
                } else {
                    EXPECT_EQ(decide_error(id, "approved"), expected) << label;
                    // For the approved and rejected rows this also shows that a refusal does not
                    // reset the status to pending.
                    EXPECT_EQ(status_of(id), current) << label;
                }
            }
        }
    }
    // A refused approval wrote nothing: no rule, no dashboard, no fact besides the approvals.
    set_role("viewer");
    // Counted after set_role, because that call itself writes a governance fact.
    const auto facts = count("SELECT COUNT(*) FROM workspace_memory_facts");
    const std::int64_t id = enqueue("late", "dq_rule", kValidDocuments.at("dq_rule"))["proposalId"];
    // The approvals in the loop have stored rules, so the table is emptied to make the zero below
    // meaningful.
    exec("DELETE FROM dq_rules");
    decide_error(id, "approved");
    EXPECT_EQ(count("SELECT COUNT(*) FROM dq_rules"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_memory_facts"), facts);
    // A viewer may still reject and set back to pending.
    EXPECT_EQ(decide(id, "rejected")["status"], "rejected");
    // The proposal was just rejected, so this covers the way back from rejected to pending for a
    // viewer.
    EXPECT_EQ(decide(id, "pending")["status"], "pending");
}

// Takes one proposal through a chain of decisions. Each step starts from the status the step
// before left, so the steps cannot be reordered freely.
TEST_F(DecisionsTest, RejectionsAndPlainStatusChanges) {
    const std::int64_t id = enqueue("r")["proposalId"];
    const Json rejected = decide(id, "rejected",
                                 {{"decidedBy", "ui"}, {"rejectionCategory", "scope"}, {"rejectionReasonText", "no"}});
    EXPECT_EQ(rejected["status"], "rejected");
    EXPECT_EQ(rejected["rejectionCategory"], "scope");
    EXPECT_EQ(rejected["decidedBy"], "ui");
    // The key carries the decision time. With the clock frozen, every rejection of this proposal
    // in the test has the same key.
    const std::string key = "proposal:" + std::to_string(id) + ":" + std::to_string(kNow);
    auto f = fact("proposal_rejections", key);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->value_text, "no");
    // The decided_by column holds a fixed name here, while the "ui" sent by the caller goes into
    // the evidence. The dq_rules fact differs: there the column holds the caller's value.
    EXPECT_EQ(f->decided_by, "unified_proposal_queue");
    EXPECT_EQ(f->evidence_json, R"({"proposalId":)" + std::to_string(id) +
                                    R"(,"category":"scope","reason":"no","decidedBy":"ui"})");

    // The same millisecond: the second rejection replaces the first fact.
    decide(id, "rejected");
    EXPECT_EQ(facts_of("proposal_rejections"), 1);
    f = fact("proposal_rejections", key);
    // Without a reason the text falls back to the word "rejected", and the evidence lists the
    // absent fields as null instead of leaving them out.
    EXPECT_EQ(f->value_text, "rejected");
    EXPECT_EQ(f->evidence_json, R"({"proposalId":)" + std::to_string(id) +
                                    R"(,"category":null,"reason":null,"decidedBy":null})");

    // An approval without an arm keeps whatever rejection fields the input carries.
    decide(id, "pending");
    const Json approved = decide(id, "approved", {{"rejectionCategory", "kept"}});
    EXPECT_EQ(approved["rejectionCategory"], "kept");
    // The first rejection was decided by "ui". A decision that names nobody clears that value
    // instead of inheriting it.
    EXPECT_TRUE(approved["decidedBy"].is_null());
    const Json back = decide(id, "pending", {{"decidedBy", "keyboard"}});
    EXPECT_EQ(back["status"], "pending");
    EXPECT_EQ(back["decidedBy"], "keyboard");
    // Neither the approval nor the two returns to pending added a rejection fact or removed the
    // existing one.
    EXPECT_EQ(facts_of("proposal_rejections"), 1);

    // A reason over the limit: the rejection stands without its record.
    decide(id, "rejected", {{"rejectionReasonText", bytes(kLimit + 1)}});
    EXPECT_EQ(status_of(id), "rejected");

    // Status names are case-sensitive, and "executed" is refused as a value that a caller may set.
    EXPECT_EQ(decide_error(id, "Approved"), "invalid unified proposal status");
    EXPECT_EQ(decide_error(id, "executed"), "invalid unified proposal status");
    // An unknown id is reported in two ways. An approval reports that the proposal was not found,
    // while a rejection reports it missing after the status update.
    EXPECT_EQ(decide_error(999, "approved"), "Unified proposal not found: 999");
    EXPECT_EQ(decide_error(999, "rejected"), "unified proposal missing after status update");
    EXPECT_EQ(count("SELECT COUNT(*) FROM unified_proposals"), 1);

    // Comes last because the earlier steps need a workspace. Without one, even a rejection of an
    // existing proposal is refused.
    exec("DELETE FROM workspaces");
    EXPECT_EQ(decide_error(id, "rejected"), "no workspaces exist");
}

// Approves dq_rule documents of several shapes and checks that each ends as a stored rule plus one
// fact keyed by rule id and time. The last part covers documents that cannot be applied and a
// failing status write.
TEST_F(DecisionsTest, DqRuleArmStoresTheRuleWithItsApproval) {
    const std::string ms = std::to_string(kNow);
    // The pointers own nothing: they refer to string literals or to text inside kValidDocuments,
    // and both live until the program ends.
    struct Case {
        const char* label;
        const char* doc;
        const char* rule_id;  // "" for rule_p{id}
        const char* name;
        const char* severity;
    };
    // The rule may sit under "rule" or at the top level, and its id may be spelt rule_id or
    // ruleId. In the third case rule_id is present but is a number, which stops the search: the id
    // "x" under ruleId is not used and a generated one takes its place. Missing names and
    // severities get the defaults listed here.
    const Case cases[] = {
        {"rule member", kValidDocuments.at("dq_rule").c_str(), "r1", "Rule", "high"},
        {"no id", R"({"assertion_sql":"select 1"})", "", "Approved DQ rule", "medium"},
        {"numeric rule_id beats ruleId", R"({"rule_id":5,"ruleId":"x","assertion_sql":"select 1"})", "",
         "Approved DQ rule", "medium"},
        {"ruleId", R"({"ruleId":"camel","rule_json":"{\"checks\":[{\"expectation\":\"unique\",\"column\":\"c\"}]}"})",
         "camel", "Approved DQ rule", "medium"},
        {"checks without rule_json", R"({"rule":{"rule_id":"c1","checks":[{"expectation":"not_null","column":"id"}]}})",
         "c1", "Approved DQ rule", "medium"},
        {"the rule editors' document",
         R"({"rule":{"rule_id":"ed1","rule_json":"{\"scope\":\"orders\",\"expectations\":[{\"id\":\"n\",\"expectation\":\"not_null\",\"column\":\"id\"}]}"}})",
         "ed1", "Approved DQ rule", "medium"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::int64_t id = enqueue("q" + std::to_string(n++), "dq_rule", c.doc)["proposalId"];
        // The generated id is built from the proposal id, so proposal 2 without a usable id of its
        // own gives "rule_p2".
        const std::string rule_id = *c.rule_id ? c.rule_id : "rule_p" + std::to_string(id);
        EXPECT_EQ(decide(id, "approved", {{"decidedBy", "ui"}})["status"], "approved") << c.label;
        auto conn = kb_->acquire();
        auto rows = conn->query("SELECT name, severity, rule_json FROM dq_rules WHERE rule_id = ?1", {rule_id});
        ASSERT_TRUE(rows.next()) << c.label;
        EXPECT_EQ(rows.text("name"), c.name) << c.label;
        EXPECT_EQ(rows.text("severity"), c.severity) << c.label;
        // No document above contains this text, so finding it shows that plain SQL, JSON inside a
        // string and bare checks are all rewritten into one versioned form. The match includes the
        // space after the colon.
        EXPECT_NE(rows.text("rule_json").find("\"version\": 1"), std::string::npos) << c.label;
        // The fact and the stored rule share the rule id, so a generated id must be the same in
        // both places.
        auto f = fact("dq_rules", rule_id + ":" + ms);
        ASSERT_TRUE(f) << c.label;
        EXPECT_EQ(f->value_text, "approved_dq_rule");
        EXPECT_EQ(f->decided_by, "ui");
        EXPECT_EQ(f->evidence_json, R"({"proposalId":)" + std::to_string(id) + R"(,"ruleId":")" + rule_id +
                                        R"(","decidedBy":"ui"})");
    }

    const std::int64_t empty = enqueue("empty", "dq_rule", R"({"rule_json":""})")["proposalId"];
    EXPECT_EQ(decide_error(empty, "approved"), "dq_rule apply failed: DQ rule payload cannot be empty");
    const std::int64_t bad = enqueue("bad", "dq_rule", "not json")["proposalId"];
    // Only the start is compared, because the rest is the parser's own message.
    EXPECT_EQ(decide_error(bad, "approved").rfind("dq_rule proposed_json parse error: ", 0), 0u);
    // A document that cannot be applied leaves its proposal pending rather than half decided.
    EXPECT_EQ(status_of(empty), "pending");

    // The rule and the approval commit together: a failing status change stores no rule.
    const std::int64_t id = enqueue("atomic", "dq_rule", R"({"rule_id":"atomic","assertion_sql":"select 1"})")["proposalId"];
    // Set after enqueue, so that only the approval meets the trigger. The status write then fails,
    // and the rule written for the same approval must disappear with it.
    abort_on("UPDATE", "unified_proposals");
    EXPECT_EQ(decide_error(id, "approved"), "forced failure");
    EXPECT_EQ(count("SELECT COUNT(*) FROM dq_rules WHERE rule_id = 'atomic'"), 0);
    // Six cases gave six facts with different rule ids. The empty, unparsable and aborted
    // approvals added none.
    EXPECT_EQ(facts_of("dq_rules"), static_cast<std::int64_t>(std::size(cases)));
}

// A decided proposal is applied once, whatever its kind: approving it again (a second click, a
// stale page) neither brings back a rule a person has since removed nor adds a fact.
TEST_F(DecisionsTest, ADecidedProposalOfAnyKindIsNotAppliedAgain) {
    const std::int64_t id = enqueue("once", "dq_rule", kValidDocuments.at("dq_rule"))["proposalId"];
    EXPECT_EQ(decide(id, "approved", {{"decidedBy", "ui"}})["status"], "approved");
    exec("DELETE FROM dq_rules WHERE rule_id = 'r1'");
    // Taken after the first approval, so its own fact is part of the baseline.
    const auto facts = count("SELECT COUNT(*) FROM workspace_memory_facts");
    EXPECT_EQ(decide_error(id, "approved"), "proposal_not_pending_or_missing");
    EXPECT_EQ(count("SELECT COUNT(*) FROM dq_rules WHERE rule_id = 'r1'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_memory_facts"), facts);
    // A rejected one is applied only once a person sets it back to pending.
    const std::int64_t rejected = enqueue("later", "mapping_spec", kValidDocuments.at("mapping_spec"))["proposalId"];
    decide(rejected, "rejected");
    EXPECT_EQ(decide_error(rejected, "approved"), "proposal_not_pending_or_missing");
    // The rejection wrote its fact under proposal_rejections, so this scope stays empty until the
    // approval below.
    EXPECT_EQ(facts_of("curation_mappings"), 0);
    decide(rejected, "pending");
    EXPECT_EQ(decide(rejected, "approved")["status"], "approved");
    EXPECT_EQ(facts_of("curation_mappings"), 1);
}

// Checks that the gate and mapping facts hold a validated summary rather than the raw document,
// and that documents failing validation leave the proposal pending.
TEST_F(DecisionsTest, GateAndMappingArmsRecordTheValidatedSpec) {
    const std::int64_t g1 = enqueue("g1", "dq_gate", kValidDocuments.at("dq_gate"))["proposalId"];
    const std::int64_t g2 =
        enqueue("g2", "dq_gate", R"({"promotion_id":"p1","dq_gate":{"status":"fail","evidence_ids":["a"," "]}})")
            ["proposalId"];
    decide(g1, "approved");
    decide(g2, "approved", {{"decidedBy", "ui"}});
    // Both documents name promotion p1 once " p1 " is trimmed, and the gate key has no time in it.
    // The second approval therefore replaces the first fact.
    EXPECT_EQ(facts_of("dq_gate_evidence"), 1);
    auto gate = fact("dq_gate_evidence", "p1");
    ASSERT_TRUE(gate);
    EXPECT_EQ(gate->value_text, "approved_dq_gate");
    // Of the two evidence ids "a" and " ", the blank one is not counted, which gives
    // evidence_count 1. The gate's own "fail" status does not prevent the approval; it is recorded
    // as evidence.
    EXPECT_EQ(gate->evidence_json, R"({"proposalId":)" + std::to_string(g2) +
                                       R"(,"validated":{"promotion_id":"p1","status":"fail","evidence_count":1},)"
                                       R"("decidedBy":"ui","promotion":null})");

    const std::int64_t m = enqueue("m", "mapping_spec", kValidDocuments.at("mapping_spec"))["proposalId"];
    decide(m, "approved");
    // Unlike the gate key, the mapping key ends in the decision time, so approvals at different
    // times keep separate facts.
    auto mapping = fact("curation_mappings", "m1:" + std::to_string(kNow));
    ASSERT_TRUE(mapping);
    EXPECT_EQ(mapping->value_text, "approved_mapping_spec_v1");
    // The document names no merge strategy, so "append" is a default. The single transform is an
    // empty object and still counts as one.
    EXPECT_EQ(mapping->evidence_json,
              R"({"proposalId":)" + std::to_string(m) +
                  R"(,"validated":{"mapping_id":"m1","source_dataset_id":"a","target_dataset_id":"b",)"
                  R"("transform_count":1,"merge_strategy":"append"},"decidedBy":null})");

    const std::int64_t no_id = enqueue("x", "dq_gate", R"({"dq_gate":{}})")["proposalId"];
    EXPECT_EQ(decide_error(no_id, "approved"), "dq_gate_missing_promotion_id");
    const std::int64_t empty = enqueue("y", "mapping_spec", R"({"mapping_id":"m","version":1,"source":{"dataset_id":"a"},"target":{"dataset_id":"b"},"transforms":[]})")["proposalId"];
    // An empty transforms array is refused, while [{}] in the valid document passes.
    EXPECT_EQ(decide_error(empty, "approved"), "mapping_spec_transforms_empty");
    EXPECT_EQ(status_of(no_id), "pending");

    // A fact over the payload limit is dropped; the approval stands.
    const std::string huge = std::string(R"({"mapping_id":")") + bytes(kLimit - 110) +
                             R"(","version":1,"source":{"dataset_id":"a"},"target":{"dataset_id":"b"},"transforms":[1]})";
    // The fixed text around the id takes 102 bytes, so the document is 8 bytes below kLimit and
    // can be enqueued. The evidence repeats the id inside more than 110 bytes of other JSON, which
    // takes it over the limit.
    const std::int64_t big = enqueue("big", "mapping_spec", huge)["proposalId"];
    EXPECT_EQ(decide(big, "approved")["status"], "approved");
    // The one fact is that of m1 above; the oversized one left no row.
    EXPECT_EQ(facts_of("curation_mappings"), 1);
}

// A person approves the revision the page showed. One added since (by an agent, another window) is
// not approved unseen: the approval is refused and nothing of either revision is applied.
TEST_F(DecisionsTest, AnApprovalIsBoundToTheRevisionThePersonSaw) {
    // The revised sql_patch carries a statement, so an engine must be active. A recording one also
    // shows which revision's SQL was sent.
    auto engine = std::make_shared<RecordingEngine>();
    runtime_->app->active_engine->set(engine);
    // Adds up the four tables that an arm may write, so one number before and after shows whether
    // a refused approval left a row. SQL sent to the engine is checked separately through seen().
    const auto effects = [&] {
        return count("SELECT (SELECT COUNT(*) FROM dq_rules) + (SELECT COUNT(*) FROM dashboards) + "
                     "(SELECT COUNT(*) FROM agent_policies) + (SELECT COUNT(*) FROM workspace_memory_facts)");
    };
    // Kinds that are not listed are revised with their own document again, so for them just the
    // revision number changes.
    const std::map<std::string, std::string> revised = {
        {"dq_rule", R"({"rule":{"rule_id":"r2","rule_json":"SELECT 2"}})"},
        {"sql_patch", R"({"sql":"update t set x = 2"})"},
        {"governance_rule", R"({"policy":{"denyKinds":["dq_rule"]}})"},
    };
    int n = 0;
    for (const auto& [kind, doc] : kValidDocuments) {
        const std::int64_t id =
            enqueue("b" + std::to_string(n++), kind, doc, {{"sourceTool", "policy.define"}})["proposalId"];
        const std::string second = revised.count(kind) ? revised.at(kind) : doc;
        // The revisionIndex passed here is the revision being revised. Naming 1 creates revision
        // 2, which is the number the refusal below reports.
        ok("revise_unified_proposal", {{"input", {{"proposalId", id}, {"beforeJson", "{}"}, {"proposedJson", second},
                                                  {"afterPreviewJson", "{}"}, {"revisionIndex", 1}}}});
        // Taken after the revision, so that anything written by revising is not mistaken for an
        // effect of the refused approvals.
        const auto before = effects();
        const std::string stale = "proposal_revised_since_shown: proposal " + std::to_string(id) +
                                  " was revised since it was shown (revision 1 was shown; it is now at revision 2); "
                                  "review it again";
        EXPECT_EQ(decide_error(id, "approved", {{"revisionIndex", 1}}), stale) << kind;
        // A number above the latest revision is refused too: the match must be exact, not merely
        // recent enough.
        EXPECT_EQ(decide_error(id, "approved", {{"revisionIndex", 3}}).rfind("proposal_revised_since_shown: ", 0), 0u)
            << kind;
        // Naming no revision has its own error, so a caller can tell a missing number from an
        // outdated one.
        EXPECT_EQ(decide_error(id, "approved", {{"revisionIndex", nullptr}}),
                  "proposal_revision_not_named: an approval names the revision that was shown (revisionIndex)")
            << kind;
        EXPECT_EQ(status_of(id), "pending") << kind;
        EXPECT_EQ(effects(), before) << kind;
        EXPECT_EQ(decide(id, "approved", {{"revisionIndex", 2}})["status"], "approved") << kind;
    }
    // What was applied is the revision shown: the second rule, the second patch, the second policy.
    EXPECT_EQ(count("SELECT COUNT(*) FROM dq_rules WHERE rule_id = 'r2'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM dq_rules WHERE rule_id = 'r1'"), 0);
    // Exactly one statement for the whole loop: the refused approvals sent nothing, and neither
    // did the other kinds.
    EXPECT_EQ(engine->seen(), std::vector<std::string>{"update t set x = 2"});
    // The first governance document has masking rules and no mention of dq_rule, so a match can
    // come only from the revised policy.
    EXPECT_EQ(count("SELECT COUNT(*) FROM agent_policies WHERE policy_json LIKE '%dq_rule%'"), 1);

    // A rejection needs no revision: rejecting a newer one than shown changes nothing that applies.
    const std::int64_t id = enqueue("reject")["proposalId"];
    ok("revise_unified_proposal", {{"input", {{"proposalId", id}, {"beforeJson", "{}"}, {"proposedJson", "{}"},
                                              {"afterPreviewJson", "{}"}, {"revisionIndex", 1}}}});
    // The proposal is at revision 2 by now, yet naming revision 1 does not get in the way of a
    // rejection.
    EXPECT_EQ(decide(id, "rejected", {{"revisionIndex", 1}})["status"], "rejected");

    // A proposal without any revision has nothing a person could have been shown.
    exec("INSERT INTO unified_proposals (request_id, kind, title) VALUES ('bare', 'dq_gate', 't')");
    // The row was inserted by hand because enqueue also stores a first revision. Its id is looked
    // up by request id, since the insert does not return it.
    const std::int64_t bare = count("SELECT proposal_id FROM unified_proposals WHERE request_id = 'bare'");
    EXPECT_EQ(decide_error(bare, "approved", {{"revisionIndex", 1}}),
              "proposal_revised_since_shown: proposal " + std::to_string(bare) +
                  " was revised since it was shown (revision 1 was shown; it has no revision); review it again");
}

// A policy.define approval puts its policy in force with the approval itself: a status write that
// fails (or is refused) leaves the mutation gate reading what it read before.
TEST_F(DecisionsTest, APolicyIsInForceOnlyWithItsApproval) {
    // With sourceTool policy.define the approval writes a row in agent_policies. The
    // governance_rule proposals enqueued without it, in a later test, are checked through their
    // governance_policies fact.
    const std::int64_t id = enqueue("define", "governance_rule", R"({"policy":{"denyKinds":["dq_rule"]}})",
                                    {{"sourceTool", "policy.define"}})["proposalId"];
    abort_on("UPDATE", "unified_proposals");
    EXPECT_EQ(decide_error(id, "approved"), "forced failure");
    // The policy belongs to the same commit as the status, so the aborted status write leaves no
    // policy row either.
    EXPECT_EQ(count("SELECT COUNT(*) FROM agent_policies"), 0);
    EXPECT_EQ(status_of(id), "pending");
    // The trigger's name is "test_abort_" followed by the table name. It has to go before the
    // retry, which then succeeds on the same proposal without a new revision.
    exec("DROP TRIGGER test_abort_unified_proposals");
    EXPECT_EQ(decide(id, "approved")["status"], "approved");
    EXPECT_EQ(count("SELECT COUNT(*) FROM agent_policies WHERE policy_id = 'policy_p" + std::to_string(id) + "'"), 1);
}

// A gate's evidence fact is what opens its promotion: an approval that cannot write it is refused
// and stays pending, never approved with its promotion still blocked.
TEST_F(DecisionsTest, AGateIsApprovedOnlyWithItsEvidence) {
    const std::int64_t id = enqueue("gate", "dq_gate", kValidDocuments.at("dq_gate"))["proposalId"];
    // This time the fact insert fails, not the status write. The proposal was enqueued earlier, so
    // the trigger affects the approval alone.
    abort_on("INSERT", "workspace_memory_facts");
    EXPECT_EQ(decide_error(id, "approved"), "forced failure");
    // Compare the oversized mapping fact, which is dropped while its approval stands. Here the
    // approval must fail together with its fact.
    EXPECT_EQ(status_of(id), "pending");
    exec("DROP TRIGGER test_abort_workspace_memory_facts");
    EXPECT_EQ(decide(id, "approved")["status"], "approved");
    EXPECT_TRUE(fact("dq_gate_evidence", "p1"));
}

TEST_F(DecisionsTest, GovernanceAndPlaceholderArmsWriteTheirFacts) {
    const std::int64_t g = enqueue("g", "governance_rule", kValidDocuments.at("governance_rule"))["proposalId"];
    decide(g, "approved", {{"decidedBy", "ui"}});
    // The key joins the proposal id and the decision time, as in "policy_p1_1700000000123" for
    // proposal 1.
    auto policy = fact("governance_policies", "policy_p" + std::to_string(g) + "_" + std::to_string(kNow));
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->value_text, "active_policy");
    // The whole document is kept under "policy", and its masking rules are repeated beside it. The
    // activatedAt value comes from the frozen clock.
    EXPECT_EQ(policy->evidence_json,
              R"({"proposalId":)" + std::to_string(g) +
                  R"(,"policy":{"datasetId":"d","maskingRules":[{"column":"c","rule":"hash"}]},)"
                  R"("maskingRules":[{"column":"c","rule":"hash"}],"decidedBy":"ui","activatedAt":)" +
                  std::to_string(kNow) + "}");
    // The document is a JSON string, not an object. It is accepted as the policy, and maskingRules
    // becomes null.
    const std::int64_t s = enqueue("s", "governance_rule", R"("mask everything")")["proposalId"];
    decide(s, "approved");
    EXPECT_EQ(fact("governance_policies", "policy_p" + std::to_string(s) + "_" + std::to_string(kNow))->evidence_json,
              R"({"proposalId":)" + std::to_string(s) + R"(,"policy":"mask everything","maskingRules":null,)"
                  R"("decidedBy":null,"activatedAt":)" + std::to_string(kNow) + "}");
    const std::int64_t bad = enqueue("bad", "governance_rule", "{")["proposalId"];
    EXPECT_EQ(decide_error(bad, "approved").rfind("governance_rule proposed_json parse error: ", 0), 0u);
    // A failing status change leaves no active-policy fact behind.
    const std::int64_t late = enqueue("late", "governance_rule", "{}")["proposalId"];
    abort_on("UPDATE", "unified_proposals");
    EXPECT_EQ(decide_error(late, "approved"), "forced failure");
    // The two facts are those of g and s; the unparsable and the aborted approval added none.
    EXPECT_EQ(facts_of("governance_policies"), 2);
    exec("DROP TRIGGER test_abort_unified_proposals");

    const std::int64_t p = enqueue("p", "publish_embed")["proposalId"];
    decide(p, "approved", {{"decidedBy", "keyboard"}});
    EXPECT_EQ(decide_error(p, "approved"), "proposal_not_pending_or_missing");  // a second key press
    EXPECT_EQ(facts_of("outcome_artifacts"), 1);
    // This key has no time in it, so a proposal can have at most one placeholder fact.
    auto placeholder = fact("outcome_artifacts", "publish_embed:" + std::to_string(p));
    EXPECT_EQ(placeholder->value_text, "approved_phase4_outcome_placeholder");
    EXPECT_EQ(placeholder->evidence_json,
              R"({"proposalId":)" + std::to_string(p) + R"(,"kind":"publish_embed","decidedBy":"keyboard"})");
}

// Covers which SQL a patch yields, what is recorded when it has none, and what happens when the
// engine fails or is missing. Since the engine keeps every statement, the size of seen() is the
// number of runs.
TEST_F(DecisionsTest, SqlPatchRunsOnceOnTheEngineHeldWhenTheDecisionBegan) {
    auto engine = std::make_shared<RecordingEngine>();
    runtime_->app->active_engine->set(engine);
    const std::string key_prefix = "sql_patch:";

    // The page's own document carries no SQL: approved, nothing runs.
    const std::int64_t goal = enqueue("goal", "sql_patch", kValidDocuments.at("sql_patch"))["proposalId"];
    decide(goal, "approved");
    auto f = fact("applied_patches", key_prefix + std::to_string(goal) + ":" + std::to_string(kNow));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->value_text, "approved_sql_patch_no_sql");
    EXPECT_EQ(f->evidence_json, R"({"proposalId":)" + std::to_string(goal) + R"(,"executed":false,"decidedBy":null})");

    // The "sql" inside "patch" is a number, so it is not usable, and the search does not go on to
    // the top-level "select 2". Nothing runs and the approval still passes.
    const std::int64_t number = enqueue("num", "sql_patch", R"({"patch":{"sql":5},"sql":"select 2"})")["proposalId"];
    decide(number, "approved");
    EXPECT_TRUE(engine->seen().empty());

    // The statement inside "patch" wins over the top-level "sql", also when it is spelt
    // sqlStatement.
    const std::int64_t patch =
        enqueue("patch", "sql_patch", R"({"patch":{"sqlStatement":"update t set x = 1"},"sql":"select 2"})")
            ["proposalId"];
    decide(patch, "approved", {{"decidedBy", "ui"}});
    EXPECT_EQ(engine->seen(), std::vector<std::string>{"update t set x = 1"});
    f = fact("applied_patches", key_prefix + std::to_string(patch) + ":" + std::to_string(kNow));
    EXPECT_EQ(f->value_text, "executed_sql_patch");
    EXPECT_EQ(f->evidence_json, R"({"proposalId":)" + std::to_string(patch) + R"(,"executed":true,"decidedBy":"ui"})");

    // Re-approving runs nothing again.
    EXPECT_EQ(decide_error(patch, "approved"), "proposal_not_pending_or_missing");
    EXPECT_EQ(engine->seen().size(), 1u);

    // A failing patch and a patch without an engine stay pending with no fact.
    const std::int64_t failing = enqueue("fail", "sql_patch", R"x({"sql":"insert into boom values (1)"})x")["proposalId"];
    // The engine's own message is kept after the prefix, so the person who decides sees why the
    // patch failed.
    EXPECT_EQ(decide_error(failing, "approved"), "sql_patch execution failed: relation boom does not exist");
    runtime_->app->active_engine->set(nullptr);
    const std::int64_t orphan = enqueue("orphan", "sql_patch", R"({"sql":"delete from t"})")["proposalId"];
    EXPECT_EQ(decide_error(orphan, "approved"), "sql_patch execution failed: no query engine is active");
    // Both remain pending, so a person can approve them again once the cause is gone.
    for (std::int64_t id : {failing, orphan}) EXPECT_EQ(status_of(id), "pending");
    // One fact each for goal, num and patch. The two approved without SQL are recorded as well,
    // with executed set to false.
    EXPECT_EQ(facts_of("applied_patches"), 3);
}

// A patch's SQL runs at most once for what a person approved: an approval whose SQL ran but whose
// status write failed is refused until the person rejects or revises the proposal.
TEST_F(DecisionsTest, APatchWhoseSqlRanButWasNotRecordedIsNotRunAgain) {
    auto engine = std::make_shared<RecordingEngine>();
    runtime_->app->active_engine->set(engine);
    // Counts the open attempts of all proposals. A row here marks a run whose outcome was not
    // recorded, and it is what makes the next approval refuse.
    auto attempts = [&] { return count("SELECT COUNT(*) FROM sql_patch_attempts"); };
    // Builds the expected refusal. The revision in it is the one whose SQL may have run.
    auto may_have_run = [](std::int64_t id, int revision) {
        return "sql_patch_may_have_run: an earlier approval of proposal " + std::to_string(id) +
               " may have run its SQL (revision " + std::to_string(revision) +
               ") but was not recorded; check the data, then reject the proposal, or revise it to approve again";
    };
    // Approved, its SQL run, and its status write then failed.
    auto unrecorded = [&](const std::string& request_id) -> std::int64_t {
        const std::int64_t id = enqueue(request_id, "sql_patch", R"({"sql":"update t set x = 1"})")["proposalId"];
        // The status write comes after the engine call, so blocking it gives exactly the state
        // under test: the SQL has run and the proposal is still pending.
        abort_on("UPDATE", "unified_proposals");
        EXPECT_EQ(decide_error(id, "approved"), "forced failure");
        exec("DROP TRIGGER test_abort_unified_proposals");
        return id;
    };

    const std::int64_t lost = unrecorded("lost");
    EXPECT_EQ(engine->seen().size(), 1u);
    EXPECT_EQ(decide_error(lost, "approved"), may_have_run(lost, 1));
    // The count is still one, so the second approval was refused before it reached the engine.
    EXPECT_EQ(engine->seen().size(), 1u);
    EXPECT_EQ(status_of(lost), "pending");
    EXPECT_EQ(facts_of("applied_patches"), 0);

    // A revision is approved afresh, and its approval closes the old attempt.
    ok("revise_unified_proposal", {{"input", {{"proposalId", lost}, {"beforeJson", "{}"},
                                              {"proposedJson", R"({"sql":"update t set x = 2"})"},
                                              {"afterPreviewJson", "{}"}, {"revisionIndex", 1}}}});
    // The open attempt belongs to revision 1, so approving revision 2 is not held back by it.
    EXPECT_EQ(decide(lost, "approved", {{"revisionIndex", 2}})["status"], "approved");
    EXPECT_EQ(engine->seen().back(), "update t set x = 2");
    EXPECT_EQ(facts_of("applied_patches"), 1);
    // The approval removed the attempt left by revision 1 as well as its own.
    EXPECT_EQ(attempts(), 0);

    // A rejection closes it; set back to pending, the proposal is approved afresh.
    const std::int64_t rejected = unrecorded("rejected");
    EXPECT_EQ(decide(rejected, "rejected")["status"], "rejected");
    EXPECT_EQ(attempts(), 0);
    decide(rejected, "pending");
    EXPECT_EQ(decide(rejected, "approved")["status"], "approved");
    // Four runs so far: revisions 1 and 2 of the first proposal, then the second proposal before
    // and after its rejection.
    EXPECT_EQ(engine->seen().size(), 4u);

    // The record of the run commits with the approval: without it the attempt stays open.
    const std::int64_t unfacted = enqueue("unfacted", "sql_patch", R"({"sql":"update t set x = 3"})")["proposalId"];
    // Blocks the fact this time and leaves the status write free. The proposal must still end
    // pending, because the two are committed together.
    abort_on("INSERT", "workspace_memory_facts");
    EXPECT_EQ(decide_error(unfacted, "approved"), "forced failure");
    exec("DROP TRIGGER test_abort_workspace_memory_facts");
    EXPECT_EQ(decide_error(unfacted, "approved"), may_have_run(unfacted, 1));
    EXPECT_EQ(status_of(unfacted), "pending");
    EXPECT_EQ(engine->seen().size(), 5u);

    // An engine that answers with a failure ran nothing: no attempt stays, and a retry runs.
    const std::int64_t failing = enqueue("fail", "sql_patch", R"x({"sql":"insert into boom values (1)"})x")["proposalId"];
    // Both rounds must give the engine's error. If the first failure left an attempt behind, the
    // second would be refused with sql_patch_may_have_run instead.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(decide_error(failing, "approved"), "sql_patch execution failed: relation boom does not exist");
    // Five earlier runs plus two tries. The engine records a statement before it throws, so failed
    // tries count.
    EXPECT_EQ(engine->seen().size(), 7u);
    // Limited to this proposal because the attempt of the one before is still open.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sql_patch_attempts WHERE proposal_id = " + std::to_string(failing)), 0);
}

// A patch stopped at its time-out may still finish on the source: it is not run a second time.
TEST_F(DecisionsTest, APatchStoppedAtItsTimeOutIsNotRunAgain) {
    auto engine = std::make_shared<RecordingEngine>();
    runtime_->app->active_engine->set(engine);
    // Far below the 300 ms the engine sleeps, so the call is abandoned while it is still running.
    // The variable applies to the whole process and is therefore unset again below.
    setenv("VARNOTH_QUERY_TIMEOUT_MS", "30", 1);
    const std::int64_t id = enqueue("slow", "sql_patch", R"({"sql":"update slow set x = 1"})")["proposalId"];
    EXPECT_EQ(decide_error(id, "approved").rfind("sql_patch execution failed: ", 0), 0u);
    // A time-out counts as a possible run, unlike an error answered by the engine. The second
    // approval is refused for that reason and not for another time-out.
    EXPECT_EQ(decide_error(id, "approved").rfind("sql_patch_may_have_run: ", 0), 0u);
    // If the abandoned call is still sleeping it holds the engine's mutex, and this read waits for
    // it.
    EXPECT_EQ(engine->seen().size(), 1u);
    unsetenv("VARNOTH_QUERY_TIMEOUT_MS");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the stopped call ends by itself
}

TEST_F(DecisionsTest, DashboardApprovalWritesOneDashboardAndSnapshotTogether) {
    std::array<std::uint8_t, 16> low{};
    // Only the last of the 16 bytes is set, so the snapshot id is "snap_" followed by 32 hex
    // digits ending in 2a.
    low[15] = 0x2a;
    proposals::set_random_source([low] { return low; });
    // The document holds values that need tidying: a blank name, a numeric description, padded
    // ids, an unknown widget field and a sibling link that is not a string.
    const std::string doc =
        R"({"version":2,"meta":{"name":"  ","description":7},"widgets":[{"id":" a ","sql":" x ","title":"A","extra":1},)"
        R"({"id":"b","sql":"","title":"B","chartType":" line ","siblingLinks":["s",1],"saved_sql_lab_id":"no"}],"theme":"dark"})";
    const std::int64_t id = enqueue("dash", "dashboard_spec", doc)["proposalId"];
    // Revises with the same document, which moves the proposal to revision 2. The recipe checked
    // below must then name 2 and not 1.
    ok("revise_unified_proposal", {{"input", {{"proposalId", id}, {"beforeJson", "{}"}, {"proposedJson", doc},
                                              {"afterPreviewJson", "{}"}, {"revisionIndex", 1}}}});
    EXPECT_EQ(decide(id, "approved", {{"decidedBy", "ui"}})["status"], "approved");

    const std::string snapshot_id = "snap_0000000000000000000000000000002a";
    auto snapshot = memory::get_layout_snapshot(*kb_, snapshot_id);
    ASSERT_TRUE(snapshot);
    // What the arm stores: id and chartType are trimmed, a missing chartType becomes "bar", and
    // the unknown field, the numeric link and the non-numeric saved_sql_lab_id are dropped. The
    // sql keeps its spaces, and meta and theme stay as sent.
    const std::string configuration =
        R"({"version":2,"meta":{"name":"  ","description":7},"widgets":[{"id":"a","sql":" x ","title":"A","chartType":"bar"},)"
        R"({"id":"b","sql":"","title":"B","chartType":"line","siblingLinks":["s"]}],"theme":"dark"})";
    EXPECT_EQ(snapshot->configuration, configuration);
    // The hash is taken over the exact text stored, so a change in key order or spacing gives a
    // different hash.
    EXPECT_EQ(snapshot->spec_hash, crypto::sha256_hex(configuration));
    EXPECT_EQ(snapshot->recipe_json, R"({"proposalId":)" + std::to_string(id) + R"(,"revisionIndex":2,"specHash":")" +
                                         snapshot->spec_hash + R"(","widgetCount":2})");
    EXPECT_EQ(snapshot->proposal_id, id);
    {
        auto conn = kb_->acquire();
        auto rows = conn->query("SELECT id, name, description, configuration FROM dashboards");
        ASSERT_TRUE(rows.next());
        // The blank name and the numeric description are replaced in the columns, by a default and
        // by NULL, while the configuration keeps both as they were sent.
        EXPECT_EQ(rows.text("name"), "Approved dashboard");
        EXPECT_TRUE(rows.is_null("description"));
        EXPECT_EQ(rows.text("configuration"), configuration);
        // The snapshot points at the dashboard row made by the same approval.
        EXPECT_EQ(snapshot->dashboard_id, rows.int64("id"));
    }
    auto f = fact("outcome_artifacts", "dashboard_spec:" + std::to_string(id) + ":" + snapshot_id);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->value_text, "approved_dashboard_layout_snapshot");
    EXPECT_EQ(f->evidence_json, R"({"proposalId":)" + std::to_string(id) + R"(,"dashboardId":)" +
                                    std::to_string(*snapshot->dashboard_id) + R"(,"snapshotId":")" + snapshot_id +
                                    R"(","decidedBy":"ui"})");

    // A second approval writes nothing.
    EXPECT_EQ(decide_error(id, "approved"), "proposal_not_pending_or_missing");
    EXPECT_EQ(count("SELECT COUNT(*) FROM dashboards"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM layout_snapshots"), 1);

    const std::int64_t empty = enqueue("empty", "dashboard_spec", R"({"version":2,"widgets":[]})")["proposalId"];
    EXPECT_EQ(decide_error(empty, "approved"), "widgets_empty");

    // A failure inside the transaction leaves the proposal pending and neither row.
    proposals::set_random_source(nullptr);
    // The fixed random source was removed first, since it would give this snapshot the same id as
    // the one above.
    const std::int64_t atomic = enqueue("atomic", "dashboard_spec", kValidDocuments.at("dashboard_spec"))["proposalId"];
    abort_on("INSERT", "layout_snapshots");
    EXPECT_EQ(decide_error(atomic, "approved"), "forced failure");
    EXPECT_EQ(status_of(atomic), "pending");
    // Still the dashboard of the first approval: the row for this one was undone when the snapshot
    // insert failed.
    EXPECT_EQ(count("SELECT COUNT(*) FROM dashboards"), 1);
}

TEST_F(DecisionsTest, ADecisionInProgressClaimsItsProposal) {
    // The engine call of a patch is where a decision waits longest; a second decision of the same
    // proposal meanwhile is refused, and other proposals are decided as usual.
    class SlowEngine : public RecordingEngine {
    public:
        // Tells the test that the call has begun, then waits to be released. A promise can be
        // fulfilled once, so this engine serves a single call; a second would throw.
        QueryResult execute_query(std::string_view sql, const CancelToken& cancel) const override {
            entered.set_value();
            release.get_future().wait();
            return RecordingEngine::execute_query(sql, cancel);
        }
        // Mutable because execute_query is const, while fulfilling a promise or taking its future
        // changes it.
        mutable std::promise<void> entered, release;
    };
    auto engine = std::make_shared<SlowEngine>();
    runtime_->app->active_engine->set(engine);
    const std::int64_t id = enqueue("slow", "sql_patch", R"({"sql":"update t set x = 1"})")["proposalId"];
    const std::int64_t other = enqueue("other")["proposalId"];

    // The async policy is needed: a deferred task would not start until get(), and the wait below
    // would never end.
    auto first = std::async(std::launch::async, [&] { return call(*runtime_->dispatcher, "decide_unified_proposal",
                                                                  approval(id).dump()); });
    // Once this returns, the decision is inside the engine call and already holds its claim, so
    // the checks below do not depend on timing.
    engine->entered.get_future().wait();
    EXPECT_EQ(decide_error(id, "rejected"), "proposal_not_pending_or_missing");
    // Nor is it revised under the approval: the approval would stand over content no one saw.
    EXPECT_EQ(error("revise_unified_proposal", {{"input", {{"proposalId", id}, {"beforeJson", "{}"},
                                                           {"proposedJson", R"({"sql":"drop table t"})"},
                                                           {"afterPreviewJson", "{}"}, {"revisionIndex", 1}}}}),
              "proposal_being_decided: proposal " + std::to_string(id) +
                  " is being decided; revise it once the decision is made");
    EXPECT_EQ(decide(other, "rejected")["status"], "rejected");
    // Must come before first.get(), because the deciding thread stays in the engine until it is
    // released.
    engine->release.set_value();
    EXPECT_TRUE(first.get().ok);
    EXPECT_EQ(status_of(id), "approved");
    EXPECT_EQ(engine->seen().size(), 1u);
    // One revision, the one enqueue stored: the refused revise call added nothing.
    EXPECT_EQ(ok("list_unified_proposal_revisions", {{"proposalId", id}}).size(), 1u);
}

// The claim holds across processes: another window deciding or revising the same proposal on the
// same file. Before, a patch approved here while another process revised it ran its SQL, and only
// then had its status write refused.
TEST_F(DecisionsTest, AClaimInAnotherProcessHoldsTheProposal) {
    auto engine = std::make_shared<RecordingEngine>();
    runtime_->app->active_engine->set(engine);
    const std::int64_t id = enqueue("elsewhere", "sql_patch", R"({"sql":"update t set x = 1"})")["proposalId"];
    // Two pipes keep the processes in step. The child writes to held once it has the claim, and
    // waits on done until the parent closes its end.
    int held[2], done[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        ::close(held[0]);
        ::close(done[1]);
        // The exit code tells the parent what went wrong: 1 for an exception such as a failed
        // claim, 2 for a failed write, 3 for a failed read.
        int code = 0;
        try {
            // Lives inside the try block, so its destructor runs before _exit, which itself runs
            // no destructors.
            proposals::ProposalClaim claim(*kb_, id, proposals::ProposalClaim::Purpose::revising);
            char byte = 1;
            if (::write(held[1], &byte, 1) != 1) code = 2;
            // Returns 0 at end of file, which counts as success. The child closed its own copy of
            // the write end above; had it kept one, the end of file would not arrive.
            if (::read(done[0], &byte, 1) < 0) code = 3;  // until the parent closes it
        } catch (...) {
            code = 1;
        }
        // Leaves at once, without the exit handlers and static destructors of the test process
        // that fork copied.
        _exit(code);
    }
    ::close(held[1]);
    ::close(done[0]);
    char byte = 0;
    // Blocks until the child has its claim. The parent has closed its own write end, so if the
    // child ends without writing, the read returns 0 and the test fails instead of hanging.
    ASSERT_EQ(::read(held[0], &byte, 1), 1);
    // The child claimed the proposal for revising, yet deciding and revising are both refused with
    // this one text.
    const std::string refusal = "proposal_claimed_elsewhere: proposal " + std::to_string(id) +
                                " is being decided or revised in another window; review it again once that is done";
    EXPECT_EQ(error("decide_unified_proposal", approval(id)), refusal);
    EXPECT_EQ(error("revise_unified_proposal", {{"input", {{"proposalId", id}, {"beforeJson", "{}"},
                                                           {"proposedJson", R"({"sql":"drop table t"})"},
                                                           {"afterPreviewJson", "{}"}, {"revisionIndex", 1}}}}),
              refusal);
    EXPECT_TRUE(engine->seen().empty());
    EXPECT_EQ(status_of(id), "pending");

    ::close(done[1]);
    int status = 0;
    // Waits until the child is gone, so its claim is released before the approval below.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(held[0]);
    // Released with its holder, the proposal is decided here as usual, its SQL run once.
    EXPECT_EQ(decide(id, "approved")["status"], "approved");
    EXPECT_EQ(engine->seen().size(), 1u);
}

// The status write itself checks the revision, so a revision that reaches the store by another
// road between the check and the write (another process on the same file) is not approved either.
TEST_F(DecisionsTest, TheApprovalsStatusWriteChecksTheRevisionItself) {
    const std::int64_t id = enqueue("write")["proposalId"];
    // Goes straight into the table, as a writer outside this process would, so the decision code
    // learns of revision 2 only by reading the store.
    exec("INSERT INTO unified_proposal_revisions (proposal_id, revision_index, before_json, proposed_json, "
         "after_preview_json) VALUES (" + std::to_string(id) + ", 2, '{}', '{}', '{}')");
    try {
        // Calls the store directly with revision 1 as the one approved, which leaves out the
        // earlier check in the decision tool and tests the write alone.
        memory::set_unified_proposal_status(*kb_, id, "approved", {}, /*only_from_pending=*/true, 1);
        ADD_FAILURE() << "approved over revision 2";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("proposal_revised_since_shown: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(status_of(id), "pending");
    // The same call with revision 2 passes, so it was the revision number that caused the refusal.
    EXPECT_EQ(memory::set_unified_proposal_status(*kb_, id, "approved", {}, true, 2).status, "approved");
}

}  // namespace
}  // namespace varnoth::testing
