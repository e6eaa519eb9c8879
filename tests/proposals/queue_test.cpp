// The unified queue: enqueue (defaults, idempotency, payload limits, atomicity, concurrent
// enqueues of one pair), listing, revisions and revise.
#include "memory/proposal_store.hpp"
#include "proposals_fixture.hpp"

#include <thread>

namespace varnoth::testing {
namespace {

using QueueTest = ProposalsTest;

// A proposal is known by the pair of request id and kind. Enqueuing a stored pair returns the row
// as it stands, drops the new content and adds no revision, so a repeated call changes nothing.
TEST_F(QueueTest, EnqueueAppliesDefaultsAndIsIdempotentOnRequestAndKind) {
    const Json first = enqueue("r1");
    EXPECT_EQ(keys_of(first),
              (std::vector<std::string>{"proposalId", "requestId", "kind", "title", "riskTier", "priority", "owner",
                                        "sourceTool", "sourceRunId", "status", "criticReasonsJson",
                                        "costPreviewJson", "rejectionCategory", "rejectionReasonText", "decidedBy",
                                        "createdAt", "updatedAt"}));
    EXPECT_EQ(first["riskTier"], "medium");
    EXPECT_EQ(first["priority"], 50);
    EXPECT_EQ(first["criticReasonsJson"], "[]");
    EXPECT_EQ(first["costPreviewJson"], "{}");
    EXPECT_EQ(first["status"], "pending");
    // Optional values that were not given are present as null, not left out.
    for (const char* k : {"owner", "sourceTool", "sourceRunId", "decidedBy", "rejectionCategory"})
        EXPECT_TRUE(first[k].is_null()) << k;

    // Same pair, other title and content: the stored row, still one revision.
    const Json again = enqueue("r1", "ops_policy", R"({"other":1})", {{"title", "changed"}, {"riskTier", nullptr}});
    // The comparison covers the whole row, updatedAt included. The null riskTier in the second
    // call is accepted.
    EXPECT_EQ(again, first);
    EXPECT_EQ(count("SELECT COUNT(*) FROM unified_proposal_revisions"), 1);
    // Same request id with another kind is another proposal.
    EXPECT_NE(enqueue("r1", "dq_gate")["proposalId"], first["proposalId"]);

    // A decided proposal comes back as it is.
    ok("decide_unified_proposal", approval(first["proposalId"]));
    // The repeat does not reopen a decided proposal; revise is the command that returns one to
    // pending.
    EXPECT_EQ(enqueue("r1")["status"], "approved");

    const Json full = enqueue("r2", "k", "{}",
                              {{"riskTier", "high"}, {"priority", -7}, {"owner", "ui"}, {"sourceTool", "tool"},
                               {"sourceRunId", "run"}, {"criticReasonsJson", "[1]"}, {"costPreviewJson", "{\"a\":1}"}});
    EXPECT_EQ(full["priority"], -7);
    EXPECT_EQ(full["sourceRunId"], "run");
    EXPECT_EQ(full["costPreviewJson"], "{\"a\":1}");

    const Json base = {{"requestId", "r"}, {"kind", "k"}, {"title", "t"}, {"beforeJson", "{}"},
                       {"proposedJson", "{}"}, {"afterPreviewJson", "{}"}};
    // A priority must be a JSON integer. A fraction is not rounded and a numeric string is not
    // converted.
    for (const Json& priority : {Json(50.5), Json("50")}) {
        Json input = base;
        input["priority"] = priority;
        EXPECT_NE(error("enqueue_unified_proposal", {{"input", input}}).find("invalid args `input`"),
                  std::string::npos);
    }
    Json missing = base;
    missing.erase("proposedJson");
    EXPECT_EQ(error("enqueue_unified_proposal", {{"input", missing}}),
              "invalid args `input` for command `enqueue_unified_proposal`: missing field `proposedJson`");
}

TEST_F(QueueTest, PayloadLimitsAreCheckedInOrderBeforeAnythingIsRead) {
    // `key` is the argument to fill; `label` is the name that the size error gives it, which
    // differs between enqueue and revise.
    struct Case {
        const char* key;
        const char* label;
    };
    const Case cases[] = {{"requestId", "unified_proposals.request_id"},
                          {"kind", "unified_proposals.kind"},
                          {"title", "unified_proposals.title"},
                          {"beforeJson", "unified_proposals.before_json"},
                          {"proposedJson", "unified_proposals.proposed_json"},
                          {"afterPreviewJson", "unified_proposals.after_preview_json"},
                          {"criticReasonsJson", "unified_proposals.critic_reasons_json"},
                          {"costPreviewJson", "unified_proposals.cost_preview_json"}};
    const Json base = {{"requestId", "r"}, {"kind", "k"}, {"title", "t"}, {"beforeJson", "{}"},
                       {"proposedJson", "{}"}, {"afterPreviewJson", "{}"}};
    // A fresh request id for each call keeps a case from meeting a stored pair, which would return
    // the old row and write none. In the requestId case the assignment to `c.key` replaces that id
    // by the long one.
    int n = 0;
    for (const Case& c : cases) {
        Json input = base;
        input["requestId"] = "r" + std::to_string(n++);
        input[c.key] = bytes(kLimit);
        ok("enqueue_unified_proposal", {{"input", input}});
        input["requestId"] = "r" + std::to_string(n++);
        input[c.key] = bytes(kLimit + 1);
        EXPECT_EQ(error("enqueue_unified_proposal", {{"input", input}}), size_error(c.label, kLimit + 1)) << c.key;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM unified_proposals"), 8);

    Json both = base;
    // With the first and the last field both too long, the error names the request id, so the
    // check starts from that end.
    both["requestId"] = bytes(kLimit + 1);
    both["costPreviewJson"] = bytes(kLimit + 1);
    EXPECT_EQ(error("enqueue_unified_proposal", {{"input", both}}),
              size_error("unified_proposals.request_id", kLimit + 1));
    // The limit comes before the lookup of an existing pair; owners are not limited.
    Json stored = base;
    stored["owner"] = bytes(300'000);
    ok("enqueue_unified_proposal", {{"input", stored}});
    stored["title"] = bytes(kLimit + 1);
    EXPECT_EQ(error("enqueue_unified_proposal", {{"input", stored}}),
              size_error("unified_proposals.title", kLimit + 1));

    const std::int64_t id = enqueue("rev")["proposalId"];
    const Case revise_cases[] = {{"beforeJson", "unified_proposals.revise.before_json"},
                                 {"proposedJson", "unified_proposals.revise.proposed_json"},
                                 {"afterPreviewJson", "unified_proposals.revise.after_preview_json"}};
    // A revise must name the latest revision. The refused call writes nothing, so the good call
    // can use the same number; it then adds a revision, and latest++ keeps step: 1 makes 2, 2
    // makes 3, 3 makes 4.
    std::int64_t latest = 1;
    for (const Case& c : revise_cases) {
        Json input = {{"proposalId", id},         {"beforeJson", "{}"},       {"proposedJson", "{}"},
                      {"afterPreviewJson", "{}"}, {"revisionIndex", latest++}};
        input[c.key] = bytes(kLimit + 1);
        EXPECT_EQ(error("revise_unified_proposal", {{"input", input}}), size_error(c.label, kLimit + 1));
        input[c.key] = bytes(kLimit);
        // These 300,000 bytes are over kLimit and still pass: critic reasons are measured on
        // enqueue but not on revise.
        input["criticReasonsJson"] = bytes(300'000);
        ok("revise_unified_proposal", {{"input", input}});
    }
}

TEST_F(QueueTest, AFailureInsideEnqueueOrReviseLeavesNothing) {
    const std::int64_t id = enqueue("kept")["proposalId"];
    // The trigger is set after `kept` is enqueued, so that its own revision is in place. From here
    // an insert of a revision aborts, which is a step inside both enqueue and revise.
    abort_on("INSERT", "unified_proposal_revisions");
    EXPECT_EQ(error("enqueue_unified_proposal",
                    {{"input", {{"requestId", "lost"}, {"kind", "k"}, {"title", "t"}, {"beforeJson", "{}"},
                                {"proposedJson", "{}"}, {"afterPreviewJson", "{}"}}}}),
              "forced failure");
    // The trigger does not guard the proposals table. That `lost` is absent there shows that a
    // proposal and its first revision are written together or not at all.
    EXPECT_EQ(count("SELECT COUNT(*) FROM unified_proposals"), 1);

    // Deciding inserts no revision, so the trigger lets it through. The rejected status then
    // serves as a mark: a revise that failed halfway could have left `pending`.
    ok("decide_unified_proposal", {{"input", {{"proposalId", id}, {"status", "rejected"}}}});
    EXPECT_EQ(error("revise_unified_proposal",
                    {{"input", {{"proposalId", id}, {"beforeJson", "{}"}, {"proposedJson", "{}"},
                                {"afterPreviewJson", "{}"}, {"revisionIndex", 1}}}}),
              "forced failure");
    EXPECT_EQ(ok("list_unified_proposals")[0]["status"], "rejected");
    EXPECT_EQ(count("SELECT COUNT(*) FROM unified_proposal_revisions"), 1);
}

TEST_F(QueueTest, OverlappingEnqueuesOfOneNewPairShareOneProposal) {
    constexpr int kThreads = 6, kPairs = 25;
    // There is one vector per thread, sized before any thread starts, so each thread appends to
    // its own without a lock. They are read after the joins.
    std::vector<std::vector<std::int64_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The threads walk the same pairs in the same order, so they compete for each new one,
            // and position p in each vector belongs to pair p. That is what lets the vectors be
            // compared whole.
            for (int p = 0; p < kPairs; ++p) {
                memory::UnifiedProposalDraft d;
                d.request_id = "pair" + std::to_string(p);
                d.kind = "k";
                d.title = "thread " + std::to_string(t);
                ids[t].push_back(memory::enqueue_unified_proposal(*kb_, d).proposal_id);
            }
        });
    for (auto& t : threads) t.join();
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(ids[t], ids[0]);
    // 6 threads by 25 pairs make 150 calls, of which 125 must get a proposal that another call
    // created. Each pair still has one first revision.
    EXPECT_EQ(count("SELECT COUNT(*) FROM unified_proposals"), kPairs);
    EXPECT_EQ(count("SELECT COUNT(*) FROM unified_proposal_revisions"), kPairs);
}

TEST_F(QueueTest, ListFiltersExactlyOrdersByPriorityThenAgeAndClampsTheLimit) {
    // Plain SQL gives control over created_at: row i is stamped i minutes after the start, so
    // bulk1005 is the newest. Even rows are dq_gate, 502 of them. Rows divisible by 3 belong to
    // ui, and the others have no owner, as that CASE has no ELSE.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1005) "
         "INSERT INTO unified_proposals (request_id, kind, title, priority, owner, created_at) "
         "SELECT 'bulk' || i, CASE WHEN i % 2 = 0 THEN 'dq_gate' ELSE 'mapping_spec' END, 't', 10, "
         "CASE WHEN i % 3 = 0 THEN 'ui' END, datetime('2020-01-01', '+' || i || ' minutes') FROM n");
    enqueue("urgent", "k", "{}", {{"priority", 90}, {"riskTier", "high"}});

    auto list = [](const Json& filter) { return ok("list_unified_proposals", {{"filter", filter}}); };
    // The limit is held between 1 and 1000, and 200 is used when none is given. A null filter
    // counts as no filter.
    EXPECT_EQ(ok("list_unified_proposals").size(), 200u);
    EXPECT_EQ(list(nullptr).size(), 200u);
    EXPECT_EQ(list({{"limit", 0}}).size(), 1u);
    EXPECT_EQ(list({{"limit", -3}}).size(), 1u);
    EXPECT_EQ(list({{"limit", 5000}}).size(), 1000u);

    const Json all = list({{"limit", 1000}});
    EXPECT_EQ(all[0]["requestId"], "urgent");
    EXPECT_EQ(all[1]["requestId"], "bulk1005");  // same priority: newest first
    EXPECT_EQ(all[2]["requestId"], "bulk1004");

    const Json gates = list({{"kind", "dq_gate"}, {"limit", 1000}});
    EXPECT_EQ(gates.size(), 502u);
    for (const Json& p : gates) EXPECT_EQ(p["kind"], "dq_gate");
    // Both filters must hold: the odd multiples of 3 are 3, 9 and so on up to 1005, which is 168
    // rows.
    EXPECT_EQ(list({{"owner", "ui"}, {"kind", "mapping_spec"}, {"limit", 1000}}).size(), 168u);
    EXPECT_EQ(list({{"riskTier", "high"}}).size(), 1u);
    // Filter values are compared with case, so `Pending` does not find a pending proposal.
    EXPECT_EQ(list({{"status", "Pending"}}).size(), 0u);
}

TEST_F(QueueTest, ReviseAddsTheNextRevisionAndReturnsTheProposalToPending) {
    // These values differ from the defaults, so that what a revise resets can be told from what it
    // keeps.
    const Json p = enqueue("r", "ops_policy", "{\"v\":1}",
                           {{"criticReasonsJson", "[\"c\"]"}, {"costPreviewJson", "{\"rows\":1}"}, {"priority", 70}});
    const std::int64_t id = p["proposalId"];
    ok("decide_unified_proposal",
       {{"input", {{"proposalId", id}, {"status", "rejected"}, {"decidedBy", "ui"}, {"rejectionCategory", "c"}}}});

    const Json revised = ok("revise_unified_proposal", {{"input", {{"proposalId", id},
                                                                   {"beforeJson", "{}"},
                                                                   {"proposedJson", "{\"v\":2}"},
                                                                   {"afterPreviewJson", "{}"},
                                                                   {"revisionIndex", 1}}}});
    EXPECT_EQ(revised["status"], "pending");
    for (const char* k : {"decidedBy", "rejectionCategory", "rejectionReasonText"}) EXPECT_TRUE(revised[k].is_null());
    // A revise without critic reasons or cost preview sets them back to the defaults instead of
    // keeping those stored with the earlier content. Title and priority stay as they were.
    EXPECT_EQ(revised["criticReasonsJson"], "[]");
    EXPECT_EQ(revised["costPreviewJson"], "{}");
    EXPECT_EQ(revised["title"], p["title"]);
    EXPECT_EQ(revised["priority"], 70);

    const Json revisions = ok("list_unified_proposal_revisions", {{"proposalId", id}});
    ASSERT_EQ(revisions.size(), 2u);
    EXPECT_EQ(keys_of(revisions[1]), (std::vector<std::string>{"proposalId", "revisionIndex", "beforeJson",
                                                               "proposedJson", "afterPreviewJson", "createdAt"}));
    EXPECT_EQ(revisions[0]["revisionIndex"], 1);
    EXPECT_EQ(revisions[1]["revisionIndex"], 2);
    EXPECT_EQ(revisions[1]["proposedJson"], "{\"v\":2}");
    EXPECT_EQ(memory::get_latest_unified_proposal_revision(*kb_, id)->revision_index, 2);

    // Listing the revisions of an unknown proposal gives an empty array and no error, but revising
    // one fails on the foreign key in the database.
    EXPECT_EQ(ok("list_unified_proposal_revisions", {{"proposalId", 999}}), Json::array());
    EXPECT_EQ(error("revise_unified_proposal", {{"input", {{"proposalId", 999}, {"beforeJson", "{}"},
                                                           {"proposedJson", "{}"}, {"afterPreviewJson", "{}"},
                                                           {"revisionIndex", 1}}}}),
              "FOREIGN KEY constraint failed");
    EXPECT_EQ(count("SELECT COUNT(*) FROM unified_proposal_revisions"), 2);
}

// A revise names the revision it was made from. One made from a revision that another (an agent,
// another window) has since replaced would undo that revision unseen: it is refused, writing nothing.
TEST_F(QueueTest, AReviseFromARevisionNoLongerTheLatestIsRefused) {
    const std::int64_t id = enqueue("stale", "ops_policy", R"({"v":1})")["proposalId"];
    // `base` is Json and not a number so that a null can be sent as well.
    const auto revise = [&](const Json& base, const std::string& proposed) {
        return Json{{"input",
                     {{"proposalId", id}, {"beforeJson", "{}"}, {"proposedJson", proposed}, {"afterPreviewJson", "{}"},
                      {"criticReasonsJson", "[\"stale\"]"}, {"revisionIndex", base}}}};
    };
    ok("revise_unified_proposal", revise(1, R"({"v":2})"));
    // Revision 2 is now the latest. The rejected status makes a wrongly accepted revise visible,
    // as that would return the proposal to pending.
    ok("decide_unified_proposal", {{"input", {{"proposalId", id}, {"status", "rejected"}, {"decidedBy", "ui"}}}});
    const Json before = ok("list_unified_proposals");

    const std::string stale = "proposal_revised_since_shown: proposal " + std::to_string(id) +
                              " was revised since it was shown (revision 1 was shown; it is now at revision 2); "
                              "review it again";
    EXPECT_EQ(error("revise_unified_proposal", revise(1, R"({"v":"undone"})")), stale);
    // The named revision must equal the latest, so one ahead of it is refused like one behind. The
    // numbers in the message differ from `stale`, hence the check of its start alone.
    EXPECT_EQ(error("revise_unified_proposal", revise(3, "{}")).rfind("proposal_revised_since_shown: ", 0), 0u);
    // A null revisionIndex and one left out get the same error, so a caller cannot get past the
    // comparison by not naming a revision.
    Json absent = revise(nullptr, "{}");
    absent["input"].erase("revisionIndex");
    for (const Json& unnamed : {revise(nullptr, "{}"), absent})
        EXPECT_EQ(error("revise_unified_proposal", unnamed),
                  "proposal_revision_not_named: a revision names the revision it was made from (revisionIndex)");
    // The lists are compared whole, so status, decider and updatedAt must be untouched by the four
    // refusals.
    EXPECT_EQ(ok("list_unified_proposals"), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM unified_proposal_revisions"), 2);
    EXPECT_EQ(memory::get_latest_unified_proposal_revision(*kb_, id)->proposed_json, R"({"v":2})");

    const Json revised = ok("revise_unified_proposal", revise(2, R"({"v":3})"));
    EXPECT_EQ(revised["status"], "pending");
    const auto latest = memory::get_latest_unified_proposal_revision(*kb_, id);
    EXPECT_EQ(latest->revision_index, 3);
    EXPECT_EQ(latest->proposed_json, R"({"v":3})");
}

TEST_F(QueueTest, EveryQueueCommandNeedsTheKnowledgeBase) {
    runtime_->app->knowledge_base->set(nullptr);
    // Both inputs are complete, so that no missing field can be what fails the command.
    const Json enqueue_input = {{"requestId", "r"}, {"kind", "k"}, {"title", "t"}, {"beforeJson", "{}"},
                                {"proposedJson", "{}"}, {"afterPreviewJson", "{}"}};
    const Json revise_input = {{"proposalId", 1}, {"beforeJson", "{}"}, {"proposedJson", "{}"},
                               {"afterPreviewJson", "{}"}, {"revisionIndex", 1}};
    EXPECT_EQ(error("enqueue_unified_proposal", {{"input", enqueue_input}}), "Knowledge base not initialized");
    EXPECT_EQ(error("list_unified_proposals"), "Knowledge base not initialized");
    EXPECT_EQ(error("list_unified_proposal_revisions", {{"proposalId", 1}}), "Knowledge base not initialized");
    EXPECT_EQ(error("revise_unified_proposal", {{"input", revise_input}}), "Knowledge base not initialized");
    EXPECT_EQ(error("decide_unified_proposal", {{"input", {{"proposalId", 1}, {"status", "rejected"}}}}),
              "Knowledge base not initialized");
}

}  // namespace
}  // namespace varnoth::testing
