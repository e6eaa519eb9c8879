// Zone promotion records and their finalization behind the data-quality gate.
#include "catalog/catalog_fixture.hpp"
#include "catalog/promotions.hpp"
#include "memory/workspace_docs_store.hpp"
#include "support/error_of.hpp"

#include <chrono>
#include <thread>

namespace varnoth::testing {
namespace {

// Expected whenever no status can be read: there is no fact, its text does not parse, or it
// belongs to another workspace.
constexpr const char* kBlockedUnknown =
    "Promotion p1 is blocked by DQ gate (status=unknown). Approve a dq_gate proposal with pass status before finalize.";
// Expected when the evidence names no promotion and is judged by time alone: the fact's updated_at
// is earlier than the promotion's created_at.
constexpr const char* kGateBeforeRecord =
    "Promotion p1 is blocked: its DQ gate was approved before the promotion was recorded or last changed. Approve a "
    "dq_gate proposal for it before finalize.";
// Covers two refusals of a "pass" fact: an evidence_count that is not a positive integer, and a
// proposalId that does not lead to an approved dq_gate proposal.
constexpr const char* kMissingEvidence = "Promotion p1 is blocked: DQ gate evidence is missing.";
// Expected when the evidence does carry a promotion and that differs from the stored row. The
// tests make both times equal first, so only the comparison can refuse.
constexpr const char* kGateForOtherPromotion =
    "Promotion p1 is blocked: its DQ gate was approved for what it promoted before its last change (dataset, zones "
    "or source asset). Approve a dq_gate proposal for it before finalize.";
// This one comes from approving the proposal, not from finalizing; the proposal stays pending
// afterwards.
constexpr const char* kProposedForOther =
    "dq_gate_promotion_changed: promotion p1 now promotes ds from silver to gold (source asset src), not what this "
    "gate was proposed for. Propose its gate again.";
// p1 as the fixture records it, as an upsert sends it and as a gate names it.
const Json kRecorded = {{"promotionId", "p1"}, {"datasetId", "ds"}, {"fromZone", "silver"}, {"toZone", "gold"},
                        {"fromAssetId", "src"}};
// The same four values as kRecorded, but with the snake_case names a gate document and its
// evidence use. The two must be kept in step, since approval compares this with the stored p1.
const Json kGated = {{"dataset_id", "ds"}, {"from_zone", "silver"}, {"to_zone", "gold"}, {"from_asset_id", "src"}};

// Seeds promotion p1 and offers two ways to gate it. proposal(), gate_fact() and approved_gate()
// write rows and facts directly, so a test can build states the commands would not produce;
// propose_gate() and approve() go through the commands. Three assets are seeded, so a count of 3
// means nothing was promoted and 4 means one new asset.
class PromotionTest : public CatalogTest {
public:
    // The datasets go in before the assets and the promotion that refer to them; a promotion of an
    // unknown dataset fails its foreign key.
    void SetUp() override {
        CatalogTest::SetUp();
        add_dataset("ds");
        add_dataset("other");
        // The values of 'src' are picked to show up in the promoted asset: the trailing slashes
        // must be trimmed, version 2 must become 3 and the format must carry over. 'foreign' and
        // 'sibling' exist to be refused as targets.
        exec(R"sql(INSERT INTO published_assets (asset_id, dataset_id, name, sink_uri, version, table_format)
                VALUES ('src', 'ds', 'Orders', '/lake/orders///', 2, 'parquet'),
                       ('foreign', 'other', 'F', '/f', 1, NULL), ('sibling', 'ds', 'S', '/s', 1, NULL);
            INSERT INTO catalog_zone_promotions (promotion_id, dataset_id, from_zone, to_zone, from_asset_id)
                VALUES ('p1', 'ds', 'silver', 'gold', 'src');)sql");
    }

    // A proposal on the queue, as its decision left it.
    std::int64_t proposal(const std::string& kind, const std::string& status) {
        auto conn = kb_->acquire();
        // The counter gives each row its own request_id. propose_gate() shares it but uses another
        // prefix, so the two never collide.
        conn->execute("INSERT INTO unified_proposals (request_id, kind, title, status) VALUES (?1, ?2, 't', ?3)",
                      {"req" + std::to_string(++proposals_), kind, status});
        // SQLite keeps the last rowid per connection, so it has to be read from the connection
        // that did the insert.
        return conn->last_insert_rowid();
    }
    // The evidence fact an approval writes; `evidence` is its evidence_json text.
    void gate_fact(const std::string& evidence, const std::string& workspace = "") {
        // An empty workspace means the active one. The scope and key are fixed, so a later call
        // replaces the earlier evidence; tests rely on this to open a gate again after a refusal.
        memory::upsert_workspace_memory_fact(*kb_, workspace.empty() ? kb_->get_active_workspace_id() : workspace,
                                             "dq_gate_evidence", "p1", "approved_dq_gate", "ana", evidence,
                                             std::nullopt);
    }
    // The fact as approvals wrote it before a gate recorded the promotion it opens: read by its time alone.
    void approved_gate(const std::string& status = "pass", const Json& count = 1) {
        // A real approved proposal is queued first, because finalization looks up proposalId and
        // refuses evidence that has no such row. There is no "promotion" member, which is what
        // makes the gate be judged by time.
        Json evidence = {{"proposalId", proposal("dq_gate", "approved")},
                         {"validated", {{"promotion_id", "p1"}, {"status", status}, {"evidence_count", count}}},
                         {"decidedBy", "ana"}};
        gate_fact(evidence.dump());
    }
    memory::PublishedAssetRow finalize(const std::optional<std::string>& to_asset_id = std::nullopt,
                                       const std::string& request_id = "r1") {
        // The clock is fixed at 1000, which makes the lineage event id predictable:
        // cle_finalize_p1_1000.
        return catalog::finalize_zone_promotion(*kb_, {request_id, "p1", to_asset_id}, [] { return 1000; });
    }
    // Gives "(no error)" when the finalization succeeds, and in that case the promoted asset has
    // really been written.
    std::string finalize_error(const std::optional<std::string>& to_asset_id = std::nullopt,
                               const std::string& request_id = "r1") {
        return error_of([&] { finalize(to_asset_id, request_id); });
    }
    std::int64_t assets() { return count("SELECT COUNT(*) FROM published_assets"); }

    // A pass gate for p1 on the queue; `named` is the promotion its document names (none when discarded).
    std::int64_t propose_gate(const Json& named) {
        Json doc = {{"promotion_id", "p1"}, {"dq_gate", {{"status", "pass"}, {"evidence_ids", {"run_1"}}}}};
        // Three inputs give three documents: a discarded value leaves the member out, nullptr
        // writes "promotion": null, and an object is written as it is. Approval treats a missing
        // member differently from a null one.
        if (!named.is_discarded()) doc["promotion"] = named;
        const Json input = {{"requestId", "gate" + std::to_string(++proposals_)}, {"kind", "dq_gate"},
                            {"title", "DQ gate: p1"}, {"beforeJson", "{}"}, {"proposedJson", doc.dump()},
                            {"afterPreviewJson", "{}"}};
        return ok("enqueue_unified_proposal", {{"input", input}})["proposalId"];
    }
    // Takes the fixture's decision arguments and sets the status, so approve() and approve_error()
    // send the same request and differ only in the outcome they expect.
    static Json approving(std::int64_t id) {
        Json args = approval(id);
        args["input"]["status"] = "approved";
        return args;
    }
    // Approving through the command also writes the evidence fact, including the promotion it was
    // approved for, so no gate_fact() call is needed after it.
    void approve(std::int64_t id) { ok("decide_unified_proposal", approving(id)); }
    std::string approve_error(std::int64_t id) { return error("decide_unified_proposal", approving(id)); }
    // The promotion recorded, or last changed, in the same second as the gate's approval.
    void same_second() {
        // A promotion's created_at also moves when what it promotes changes, so it is the time a
        // gate is measured against. With both times equal neither is earlier, and a refusal can
        // only come from the promotion named in the evidence.
        exec("UPDATE catalog_zone_promotions SET created_at = '2026-12-01 10:00:00';"
             "UPDATE workspace_memory_facts SET updated_at = '2026-12-01 10:00:00' WHERE scope = 'dq_gate_evidence'");
    }

    // Incremented before use, so the first suffix is 1.
    int proposals_ = 0;
};

// The status must be exactly "pass", in lower case, and the count must be a JSON integer above
// zero: 0, -2, 2.5, "3" and null are all refused. The refusal for a wrong status quotes the status
// as it was stored.
TEST_F(PromotionTest, GateOpensOnlyOnAPassWithPositiveIntegerEvidence) {
    struct Case {
        const char* label;
        std::function<void(PromotionTest&)> arrange;
        std::string want;
    };
    const Case cases[] = {
        {"no fact", [](PromotionTest&) {}, kBlockedUnknown},
        {"unparsable fact", [](PromotionTest& t) { t.gate_fact("{not json"); }, kBlockedUnknown},
        {"PASS in capitals", [](PromotionTest& t) { t.approved_gate("PASS"); },
         "Promotion p1 is blocked by DQ gate (status=PASS). Approve a dq_gate proposal with pass status before finalize."},
        {"failed gate", [](PromotionTest& t) { t.approved_gate("fail"); },
         "Promotion p1 is blocked by DQ gate (status=fail). Approve a dq_gate proposal with pass status before finalize."},
        {"count 0", [](PromotionTest& t) { t.approved_gate("pass", 0); }, kMissingEvidence},
        {"count -2", [](PromotionTest& t) { t.approved_gate("pass", -2); }, kMissingEvidence},
        {"count 2.5", [](PromotionTest& t) { t.approved_gate("pass", 2.5); }, kMissingEvidence},
        {"count as a string", [](PromotionTest& t) { t.approved_gate("pass", "3"); }, kMissingEvidence},
        {"count missing", [](PromotionTest& t) { t.approved_gate("pass", nullptr); }, kMissingEvidence},
        {"fact in another workspace",
         [](PromotionTest& t) {
             // The second workspace's fact has a passing status and count but no proposalId. The
             // refusal is still the "unknown" one and not the missing-evidence one, which shows
             // that the fact is not read at all.
             t.exec("INSERT INTO workspaces (workspace_id, name) VALUES ('w2', 'two')");
             t.gate_fact(R"({"validated":{"status":"pass","evidence_count":1}})", "w2");
         },
         kBlockedUnknown},
        {"count 1", [](PromotionTest& t) { t.approved_gate("pass", 1); }, "(no error)"},
    };
    for (const Case& c : cases) {
        // The cases share one database. Without this a fact left by one case would decide the
        // next, and a promoted asset would upset the count.
        exec("DELETE FROM workspace_memory_facts; DELETE FROM published_assets WHERE asset_id LIKE '%promoted'");
        c.arrange(*this);
        // This must run before the count below, since it is the call that may write the fourth
        // asset.
        EXPECT_EQ(finalize_error(), c.want) << c.label;
        EXPECT_EQ(assets(), c.want == "(no error)" ? 4 : 3) << c.label;
    }
}

// Status "pass" with a count of 5 would be enough by itself, so each refusal here comes from the
// proposal link. That link must be an integer id of a row that is both of kind dq_gate and
// approved.
TEST_F(PromotionTest, AFactWithoutAnApprovedGateProposalKeepsTheGateClosed) {
    const auto forge = [&](const Json& proposal_id) {
        Json evidence = {{"validated", {{"status", "pass"}, {"evidence_count", 5}}}};
        // A null id leaves the member out altogether, as in a fact written by hand.
        if (!proposal_id.is_null()) evidence["proposalId"] = proposal_id;
        gate_fact(evidence.dump());
    };
    // The proposals are inserted while this array is built. 999 is far above the few ids that
    // creates, so it matches no row; the last entry names a proper approved gate, but as a string.
    const std::pair<const char*, Json> forged[] = {
        {"written directly, no proposal", nullptr},
        {"an unknown proposal", 999},
        {"a pending gate proposal", proposal("dq_gate", "pending")},
        {"a rejected gate proposal", proposal("dq_gate", "rejected")},
        {"an approved proposal of another kind", proposal("sql_patch", "approved")},
        {"the proposal id as text", std::to_string(proposal("dq_gate", "approved"))},
    };
    for (const auto& [label, id] : forged) {
        // Replaces the evidence of the case before, so no clean-up is needed between rounds.
        forge(id);
        EXPECT_EQ(finalize_error(), kMissingEvidence) << label;
    }
    EXPECT_EQ(assets(), 3);
}

// Follows one finalization through all it writes, then repeats it to show which writes are
// replaced and which are added.
TEST_F(PromotionTest, FinalizationWritesThePromotedAssetTheTargetTheLineageAndTheAudit) {
    approved_gate();
    const auto asset = finalize(std::nullopt, " r1 ");
    Json j = asset;
    // The two times depend on the real clock, so they are overwritten before the whole row is
    // compared.
    j["created_at"] = j["updated_at"] = "T";
    // How the values come about: the id is dataset, zone and "promoted" joined by underscores; the
    // name gets the zone in brackets; "/lake/orders///" loses its slashes before "/promoted/gold"
    // is added; the version is 2 + 1 = 3.
    EXPECT_EQ(j, Json::parse(R"J({"asset_id":"ds_gold_promoted","dataset_id":"ds","name":"Orders (gold)",
        "sink_uri":"/lake/orders/promoted/gold","schema_hash":null,"version":3,"table_format":"parquet",
        "metadata_pointer":null,"partition_spec_json":null,"created_at":"T","updated_at":"T"})J"));
    // The promotion now points at its asset. Later finalizations use this to tell their own
    // earlier output from an unrelated asset.
    EXPECT_EQ(memory::get_catalog_zone_promotion(*kb_, "p1")->to_asset_id, "ds_gold_promoted");
    // Editing the promotion afterwards, with no target given, keeps the record that it was finalized.
    ok("upsert_catalog_zone_promotion", {{"input", {{"promotionId", "p1"}, {"datasetId", "ds"}, {"fromZone", "silver"},
                                                    {"toZone", "gold"}, {"fromAssetId", "src"}, {"toAssetId", nullptr},
                                                    {"note", "checked"}}}});
    EXPECT_EQ(memory::get_catalog_zone_promotion(*kb_, "p1")->to_asset_id, "ds_gold_promoted");

    auto conn = kb_->acquire();
    // The event id is made of the promotion id and the clock value. The request id is checked for
    // being blank but stored untrimmed, here with both its spaces.
    EXPECT_EQ(conn->query_text("SELECT payload_json FROM column_lineage_events WHERE event_id = 'cle_finalize_p1_1000'"),
              R"({"requestId":" r1 ","promotionId":"p1","fromAssetId":"src","toAssetId":"ds_gold_promoted","toZone":"gold"})");
    // The audit fact's key is "req:" followed by the request id as sent, so " r1 " and "r1" would
    // be two different requests.
    EXPECT_EQ(conn->query_text("SELECT evidence_json FROM workspace_memory_facts WHERE scope = "
                               "'zone_promotion_finalize' AND key = 'req: r1 '"),
              R"({"requestId":" r1 ","promotionId":"p1","toAssetId":"ds_gold_promoted","toZone":"gold"})");

    // Again within the same millisecond: the same asset, a second lineage event, still one audit fact.
    finalize(std::nullopt, " r1 ");
    // The clock still says 1000 and that id is taken, so the second event moves on to 1001 instead
    // of failing or overwriting the first.
    EXPECT_EQ(count("SELECT COUNT(*) FROM column_lineage_events WHERE event_id IN "
                    "('cle_finalize_p1_1000', 'cle_finalize_p1_1001')"),
              2);
    // The same request id gives the same key, so the repeated request overwrites its audit fact.
    EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_memory_facts WHERE scope = 'zone_promotion_finalize'"), 1);
    EXPECT_EQ(assets(), 4);
}

// A target may be a new id or the asset this promotion already produced. Refusals write nothing,
// so the cases can run one after another on the same data.
TEST_F(PromotionTest, TargetsThatAreNotThisPromotionsOwnAreRefusedBeforeWriting) {
    approved_gate();
    const std::tuple<const char*, std::optional<std::string>, std::string> cases[] = {
        {"the source asset", "src", "toAssetId src names the source asset or an asset of another dataset"},
        {"another dataset's asset", "foreign", "toAssetId foreign names the source asset or an asset of another dataset"},
        {"an unrelated asset of the dataset", "sibling",
         "toAssetId sibling names an existing asset that this promotion did not produce"},
        {"blank request id", std::nullopt, "finalize_zone_promotion requires a non-empty request_id (HITL idempotency / audit correlation)."},
    };
    // Only the blank-request case has no target, so the missing target is what selects the
    // three-space request id.
    for (const auto& [label, target, want] : cases)
        EXPECT_EQ(finalize_error(target, target ? "r1" : "   "), want) << label;
    EXPECT_EQ(assets(), 3);
    EXPECT_FALSE(memory::get_catalog_zone_promotion(*kb_, "p1")->to_asset_id.has_value());

    // A new id is taken as sent, spaces and all; a blank one gives the default; the promotion's own
    // target may be written again.
    EXPECT_EQ(finalize(" mine ").asset_id, " mine ");
    // Passes although " mine " now exists, because the first run recorded it as the promotion's
    // target. For 'sibling' the same check refuses.
    EXPECT_EQ(finalize(" mine ").asset_id, " mine ");
    // Two spaces count as no target, and the default id is used even though the recorded target is
    // " mine ".
    EXPECT_EQ(finalize("  ").asset_id, "ds_gold_promoted");
}

// Checks the command's own argument handling: a missing requestId is refused while the input is
// decoded, and a null toAssetId acts like none given.
TEST_F(PromotionTest, TheCommandTakesItsInputObject) {
    approved_gate();
    EXPECT_EQ(error("finalize_zone_promotion", {{"input", {{"promotionId", "p1"}}}}),
              "invalid args `input` for command `finalize_zone_promotion`: missing field `requestId`");
    Json answer = ok("finalize_zone_promotion", {{"input", {{"requestId", "r"}, {"promotionId", "p1"}, {"toAssetId", nullptr}}}});
    EXPECT_EQ(answer["asset_id"], "ds_gold_promoted");
    EXPECT_EQ(answer["sink_uri"], "/lake/orders/promoted/gold");
}

// The asset, the promotion's target and the lineage event must be written together or not at all.
TEST_F(PromotionTest, AFailedPromotionUpdateLeavesNoPromotedAsset) {
    approved_gate();
    // RAISE(ABORT) undoes only the statement that fired the trigger. The counts below hold only if
    // whatever the finalization wrote before that is rolled back as well.
    exec("CREATE TRIGGER fail_target BEFORE UPDATE OF to_asset_id ON catalog_zone_promotions "
         "BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    EXPECT_EQ(finalize_error(), "injected failure");
    EXPECT_EQ(assets(), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM column_lineage_events"), 0);
}

// Fixes the order of the checks: the promotion must exist, then the gate must be open, then a
// source must be set, then that source must be found.
TEST_F(PromotionTest, FinalizationRefusalsAfterTheGate) {
    EXPECT_EQ(error_of([&] { catalog::finalize_zone_promotion(*kb_, {"r", "nope", std::nullopt}); }),
              "Unknown promotion nope");
    // Set by SQL because an upsert that changes the source would also move created_at. This way
    // the gate approved below stays valid through the later edits of the source.
    exec("UPDATE catalog_zone_promotions SET from_asset_id = NULL");
    EXPECT_EQ(finalize_error(), kBlockedUnknown);  // the gate speaks first
    approved_gate();
    EXPECT_EQ(finalize_error(), "Promotion missing from_asset_id");
    exec("UPDATE catalog_zone_promotions SET from_asset_id = 'gone'");
    EXPECT_EQ(finalize_error(), "Unknown from_asset_id gone");
    exec("UPDATE catalog_zone_promotions SET from_asset_id = 'src'");
    // The largest 64-bit integer: adding one would overflow, so the promoted asset must keep this
    // version instead of wrapping to a negative one.
    exec("UPDATE published_assets SET version = 9223372036854775807 WHERE asset_id = 'src'");
    EXPECT_EQ(finalize().version, 9223372036854775807);
}

// The create flag turns the upsert into an insert that refuses an id in use. Without the flag the
// same input replaces the promotion.
TEST_F(PromotionTest, ANewPromotionNeverTakesAnIdAnotherHolds) {
    const Json second = {{"promotionId", "p1"}, {"datasetId", "ds"}, {"fromZone", "gold"}, {"toZone", "reporting"}};
    EXPECT_EQ(error("upsert_catalog_zone_promotion", {{"input", second}, {"create", true}}),
              "p1 is already used by the promotion of ds from silver to gold.");
    const auto kept = memory::get_catalog_zone_promotion(*kb_, "p1");
    EXPECT_EQ(std::make_pair(kept->from_zone, kept->to_zone), std::make_pair(std::string("silver"), std::string("gold")));
    // A refused create must not leave a lineage event for a change that never happened.
    EXPECT_EQ(count("SELECT COUNT(*) FROM column_lineage_events"), 0);

    Json fresh = second;
    fresh["promotionId"] = "p1_2";
    EXPECT_EQ(ok("upsert_catalog_zone_promotion", {{"input", fresh}, {"create", true}})["toZone"], "reporting");
    // An edit, as before, is an upsert of the promotion's own id.
    EXPECT_EQ(ok("upsert_catalog_zone_promotion", {{"input", second}})["toZone"], "reporting");
}

TEST_F(PromotionTest, AGateApprovedBeforeThePromotionWasRecordedOpensNothing) {
    // The gate of a promotion deleted since; a new one recorded under its id later.
    approved_gate();
    // Times have a resolution of one second. Without this shift the old approval and the new
    // promotion would usually tie, and a tie does not count as approved before.
    exec("UPDATE workspace_memory_facts SET updated_at = datetime('now', '-1 hour')");
    // The evidence is keyed by promotion id and outlives the row, so a new p1 would inherit it if
    // times were not compared.
    exec("DELETE FROM catalog_zone_promotions");
    ok("upsert_catalog_zone_promotion", {{"input", {{"promotionId", "p1"}, {"datasetId", "ds"}, {"fromZone", "gold"},
                                                    {"toZone", "reporting"}, {"fromAssetId", "src"}}},
                                         {"create", true}});
    EXPECT_EQ(finalize_error(), kGateBeforeRecord);
    EXPECT_EQ(assets(), 3);
    // This approval usually falls in the same second as the new record, so equal times have to
    // open the gate.
    approved_gate();
    EXPECT_EQ(finalize().asset_id, "ds_reporting_promoted");
}

TEST_F(PromotionTest, AChangeOfWhatIsPromotedNeedsAGateApprovedAfterIt) {
    // Sets up a timeline: promotion recorded two hours ago, gate approved one hour ago, edits made
    // now. An edit that moves created_at therefore lands after the gate.
    exec("UPDATE catalog_zone_promotions SET created_at = datetime('now', '-2 hours')");
    approved_gate();
    exec("UPDATE workspace_memory_facts SET updated_at = datetime('now', '-1 hour')");
    const auto recorded = [&] { return memory::get_catalog_zone_promotion(*kb_, "p1")->created_at; };
    const std::string first = recorded();
    const Json as_recorded = {{"promotionId", "p1"}, {"datasetId", "ds"}, {"fromZone", "silver"}, {"toZone", "gold"},
                              {"fromAssetId", "src"}};
    Json noted = as_recorded;
    noted["note"] = "checked by ana";
    ok("upsert_catalog_zone_promotion", {{"input", noted}});
    EXPECT_EQ(recorded(), first);  // a note changes nothing the gate was approved for

    for (const auto& [field, value] : {std::pair{"toZone", "reporting"}, std::pair{"fromZone", "bronze"},
                                       std::pair{"fromAssetId", "sibling"}}) {
        // Puts the promotion back before the gate, so that this round's change, and not the one
        // before, is what closes it.
        exec("UPDATE catalog_zone_promotions SET created_at = datetime('now', '-2 hours')");
        Json changed = as_recorded;
        changed[field] = value;
        ok("upsert_catalog_zone_promotion", {{"input", changed}});
        EXPECT_EQ(finalize_error(), kGateBeforeRecord) << field;
    }
    EXPECT_EQ(assets(), 3);
    // The last change is still stored, so this finalizes with 'sibling' as the source; the target
    // id depends only on the dataset and the zone.
    approved_gate();
    EXPECT_EQ(finalize().asset_id, "ds_gold_promoted");
}

// The gate, the promotion and its source are read in the transaction that writes the promoted
// asset. Another window's change that commits while this finalization waits to write (the store
// writes one at a time) is what it finds: a gate set back to pending, or a promotion given another
// source, opens nothing.
TEST_F(PromotionTest, AChangeCommittedWhileTheFinalizationWaitsToWriteIsWhatItChecks) {
    struct Case {
        const char* label;
        const char* change;  // ?1 is the gate's proposal
        const char* refusal;
    };
    // Both statements are run with the gate's id bound, so the second one mentions ?1 in a
    // condition that is true for it. Its created_at lies an hour ahead, clearly later than the
    // approval.
    const Case cases[] = {
        {"gate set back to pending", "UPDATE unified_proposals SET status = 'pending' WHERE proposal_id = ?1",
         kMissingEvidence},
        {"another source", "UPDATE catalog_zone_promotions SET from_asset_id = 'sibling', created_at = "
                           "datetime('now', '+1 hour') WHERE promotion_id = 'p1' AND ?1 > 0",
         kGateBeforeRecord},
    };
    for (const Case& c : cases) {
        approved_gate();
        // approved_gate() has just inserted its proposal, so the highest id is this round's gate.
        const std::int64_t gate = count("SELECT MAX(proposal_id) FROM unified_proposals");
        auto window = kb_->acquire();
        // Takes SQLite's write lock at once, before the change, so the finalization on its own
        // connection cannot write until the commit.
        window->execute("BEGIN IMMEDIATE");
        window->execute(c.change, {gate});
        std::string refused;
        // The thread writes refused and the test reads it only after join(), so the string needs
        // no lock.
        std::thread finalizing([&] { refused = finalize_error(); });
        // Gives the thread time to reach its wait. If it starts late it simply finds the committed
        // change, so the expected refusal is the same either way.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        window->execute("COMMIT");
        finalizing.join();
        EXPECT_EQ(refused, c.refusal) << c.label;
        EXPECT_EQ(assets(), 3) << c.label;
        EXPECT_EQ(count("SELECT COUNT(*) FROM catalog_zone_promotions WHERE to_asset_id IS NOT NULL"), 0) << c.label;
    }
}

// Times are kept to the second: a gate approved in the second of a change still names what it was
// approved for, and opens nothing else.
TEST_F(PromotionTest, AGateOpensOnlyThePromotionItWasApprovedFor) {
    approve(propose_gate(kGated));
    // The approval has copied the promotion into the evidence, and this is what finalization later
    // compares with the stored row.
    EXPECT_EQ(Json::parse(memory::get_workspace_memory_fact(*kb_, kb_->get_active_workspace_id(), "dq_gate_evidence", "p1")
                              ->evidence_json)["promotion"],
              kGated);
    Json noted = kRecorded;
    noted["note"] = "checked by ana";
    ok("upsert_catalog_zone_promotion", {{"input", noted}});
    same_second();
    EXPECT_EQ(finalize().asset_id, "ds_gold_promoted");  // a note changes nothing the gate was approved for

    for (const auto& [field, value] : {std::pair{"toZone", "reporting"}, std::pair{"fromZone", "bronze"},
                                       std::pair{"fromAssetId", "sibling"}, std::pair{"datasetId", "other"}}) {
        // Restores p1 first: the gate below names the recorded promotion and could not be approved
        // while the last round's change is stored. It also means that just one field differs per
        // round.
        ok("upsert_catalog_zone_promotion", {{"input", kRecorded}});
        approve(propose_gate(kGated));
        Json changed = kRecorded;
        changed[field] = value;
        ok("upsert_catalog_zone_promotion", {{"input", changed}});
        same_second();
        EXPECT_EQ(finalize_error(), kGateForOtherPromotion) << field;
    }

    // Approved while no promotion held the id, then one recorded under it in that second.
    exec("DELETE FROM catalog_zone_promotions");
    // A null promotion is accepted here because none is stored under p1. The evidence then stands
    // for "no promotion" and cannot match the one recorded next.
    approve(propose_gate(nullptr));
    ok("upsert_catalog_zone_promotion", {{"input", kRecorded}, {"create", true}});
    same_second();
    EXPECT_EQ(finalize_error(), kGateForOtherPromotion);
    // Three seeded assets and the one from the finalization after the note; the refused ones added
    // nothing.
    EXPECT_EQ(assets(), 4);
}

// What a gate's document says it gates is checked against the promotion as stored, never recorded
// as sent. A document naming none may have been proposed before the promotion's last change, so it
// is approved only when the promotion is older than its revision.
TEST_F(PromotionTest, AGateIsApprovedOnlyForThePromotionItsProposerSaw) {
    // The same members and values as kGated, put in from last to first, to show that the match
    // does not depend on their order.
    Json reordered = Json::object();
    for (const char* key : {"from_asset_id", "to_zone", "from_zone", "dataset_id"}) reordered[key] = kGated[key];
    Json other_zone = kGated, no_asset = kGated;
    other_zone["to_zone"] = "reporting";
    no_asset.erase("from_asset_id");
    const std::string unnamed_refusal =
        "dq_gate_promotion_changed: promotion p1 was recorded or changed since this gate was proposed, and the gate "
        "does not name what it was proposed for. Propose its gate again.";
    struct Case {
        const char* label;
        Json named;
        const char* promotion_recorded;  // relative to the gate's revision
        std::string want;
    };
    // A document that names something must match the stored promotion, and a text or null counts
    // as naming something. One that names nothing is judged by time, and here, unlike at
    // finalization, a tie is refused.
    const Case cases[] = {
        {"another to zone", other_zone, "before", kProposedForOther},
        {"no source asset named", no_asset, "before", kProposedForOther},
        {"a text", "ds", "before", kProposedForOther},
        {"none, while one is recorded", nullptr, "before", kProposedForOther},
        {"nothing, promotion recorded in the same second", Json(Json::value_t::discarded), "same", unnamed_refusal},
        {"nothing, promotion recorded an hour before", Json(Json::value_t::discarded), "hour", "(no error)"},
        {"the promotion, its members in another order", reordered, "same", "(no error)"},
    };
    for (const Case& c : cases) {
        exec("DELETE FROM workspace_memory_facts");
        // The gate has to be proposed first, since the promotion's time is then set from its
        // revision.
        const std::int64_t id = propose_gate(c.named);
        // Only "hour" moves the promotion back; the other values give it the revision's own
        // second. Copying the stored time makes the tie exact, whatever the clock does during the
        // test.
        const std::string at = std::string(c.promotion_recorded) == "hour" ? "datetime(created_at, '-1 hour')" : "created_at";
        exec("UPDATE catalog_zone_promotions SET created_at = (SELECT " + at +
             " FROM unified_proposal_revisions WHERE proposal_id = " + std::to_string(id) + ")");
        // The comma operator runs the approval and then yields the success text, so both outcomes
        // can be compared as strings.
        const std::string got = c.want == "(no error)" ? (approve(id), std::string("(no error)")) : approve_error(id);
        EXPECT_EQ(got, c.want) << c.label;
        EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_memory_facts"), c.want == "(no error)" ? 1 : 0) << c.label;
        // A refused approval leaves the proposal pending and writes no fact; a granted one does
        // the reverse.
        EXPECT_EQ(count("SELECT COUNT(*) FROM unified_proposals WHERE status = 'pending'"), c.want == "(no error)" ? 0 : 1)
            << c.label;
        // Removes a refused proposal so that the next case counts only its own.
        exec("DELETE FROM unified_proposals WHERE status = 'pending'");
    }
    // Works on the fact left by the last case, which was approved, so a case that ends in a
    // refusal must not be placed after it.
    EXPECT_EQ(finalize().asset_id, "ds_gold_promoted");  // bound by the back end to p1 as stored
}

TEST_F(PromotionTest, PromotionRecordsReplaceTheirFieldsAndRecordOneEventPerUpsert) {
    // The same zone on both sides is accepted.
    const Json input = {{"promotionId", "p2"}, {"datasetId", "ds"}, {"fromZone", "gold"}, {"toZone", "gold"}};
    Json first = ok("upsert_catalog_zone_promotion", {{"input", input}});
    first["createdAt"] = "T";
    EXPECT_EQ(first, Json::parse(R"({"promotionId":"p2","datasetId":"ds","fromZone":"gold","toZone":"gold",
        "fromAssetId":null,"toAssetId":null,"note":null,"createdAt":"T"})"));
    EXPECT_EQ(error("upsert_catalog_zone_promotion", {{"input", {{"promotionId", "p3"}, {"datasetId", "nope"},
                                                                 {"fromZone", "a"}, {"toZone", "b"}}}}),
              "FOREIGN KEY constraint failed");
    Json big_note = input;
    // The refusal depends on the note's size alone, as the other fields were accepted just above.
    big_note["note"] = bytes(262'145);
    EXPECT_EQ(error("upsert_catalog_zone_promotion", {{"input", big_note}}),
              size_error("catalog_zone_promotions.note", 262'145));
    EXPECT_EQ(error("list_catalog_zone_promotions", {{"limit", 2.5}}),
              "invalid args `limit` for command `list_catalog_zone_promotions`: invalid type: floating point `2.5`, "
              "expected i64");

    // Two upserts in one millisecond keep both events.
    const memory::ZonePromotionInput again{"p1", "ds", "silver", "platinum", "src", std::nullopt, "n"};
    // Both calls see the clock at 7, so the second event takes the next free id, cle_promo_p1_8.
    catalog::record_zone_promotion(*kb_, again, catalog::PromotionWrite::upsert, [] { return 7; });
    catalog::record_zone_promotion(*kb_, again, catalog::PromotionWrite::upsert, [] { return 7; });
    EXPECT_EQ(count("SELECT COUNT(*) FROM column_lineage_events WHERE edge_kind = 'zone_promotion' AND "
                    "column_name = '*' AND event_id IN ('cle_promo_p1_7', 'cle_promo_p1_8')"),
              2);
    // The event holds the promotion as it was sent, with the absent target written as null.
    auto conn = kb_->acquire();
    EXPECT_EQ(conn->query_text("SELECT payload_json FROM column_lineage_events WHERE event_id = 'cle_promo_p1_7'"),
              R"({"promotionId":"p1","fromZone":"silver","toZone":"platinum","fromAssetId":"src","toAssetId":null,"note":"n"})");

    // Dataset ds has two promotions, p1 and p2, so a single row shows that a limit of 0 is raised
    // to 1, not taken as "none" or "no limit".
    EXPECT_EQ(ok("list_catalog_zone_promotions", {{"datasetId", "ds"}, {"limit", 0}}).size(), 1u);
    EXPECT_EQ(ok("list_catalog_zone_promotions").size(), 2u);
    // The answer tells whether a row was removed; deleting an id that is gone gives false, not an
    // error.
    EXPECT_EQ(ok("delete_catalog_zone_promotion", {{"promotionId", "p2"}}), true);
    EXPECT_EQ(ok("delete_catalog_zone_promotion", {{"promotionId", "p2"}}), false);
}

}  // namespace
}  // namespace varnoth::testing
