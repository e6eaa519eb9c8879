// Pulls against the base document (the last one pushed or applied here): deletions travel both
// ways, a deletion against an edit is a conflict, and an edit on both sides is a conflict whatever
// the versions. Two knowledge bases, through the commands.
#include "sync/workspace_sync_fixture.hpp"

#include <string>
#include <vector>

namespace varnoth::testing {
namespace {

class SyncBase : public TwoWorkspaces {
protected:
    void add_dataset(const std::string& id) {
        put_dataset({{"datasetId", id}, {"name", id}, {"sinkUri", "/" + id}, {"version", 1}});
    }
    void add_spec(const std::string& id, const std::string& sql) {
        ok("upsert_pipeline_spec",
           {{"pipelineId", id}, {"name", id},
            {"specJson", Json{{"version", 2}, {"nodes", {{{"id", "a"}, {"kind", "sql"}, {"sql", sql}}}}}.dump()}});
    }
    void add_rule(const std::string& id) {
        ok("upsert_dq_rule", {{"ruleId", id}, {"name", id},
                              {"ruleJson", R"({"assertion_sql": "SELECT 1", "expectations": []})"}});
    }
    // The sink of dataset `id` here, or "-" when it is not here.
    std::string sink(const std::string& id) {
        const std::string s = text("SELECT sink_uri FROM catalog_datasets WHERE dataset_id = '" + id + "'");
        return s == "<null>" ? "-" : s;
    }
    // The SQL of pipeline `id` here, or "-".
    std::string spec_sql(const std::string& id) {
        const std::string s = text("SELECT spec_json FROM pipeline_specs WHERE pipeline_id = '" + id + "'");
        return s == "<null>" ? "-" : Json::parse(s)["nodes"][0]["sql"].get<std::string>();
    }
    std::vector<std::string> ids(const std::string& sql) {
        std::vector<std::string> out;
        const std::string all = text("SELECT group_concat(id, ',') FROM (" + sql + " ORDER BY 1)");
        if (all == "<null>") return out;
        for (std::size_t at = 0; at <= all.size();) {
            const std::size_t comma = std::min(all.find(',', at), all.size());
            out.push_back(all.substr(at, comma - at));
            at = comma + 1;
        }
        return out;
    }
    std::vector<std::string> datasets() { return ids("SELECT dataset_id AS id FROM catalog_datasets"); }
    Json open_conflict_for(const std::string& type, const std::string& id) {
        for (const Json& c : ok("list_sync_conflicts", {{"limit", 100}}))
            if (c["entity_type"] == type && c["entity_id"] == id && c["resolution"].is_null()) return c;
        ADD_FAILURE() << "no open conflict for " << type << " " << id;
        return Json::object();
    }
    // Both sides hold what the other side created and pushed, pulled here: the base of both.
    void share(const std::function<void()>& create) {
        as(theirs_);
        create();
        push_to(theirs_, mine_);
        ASSERT_EQ(pull()["status"], "synced");
    }
};

// A dataset (its asset with it), a specification and a rule deleted there are deleted here when
// this side left them as they were; without a base (a knowledge base from before bases were kept)
// the pull applies no deletion, as it always did.
TEST_F(SyncBase, ADeletionThereIsAppliedHere) {
    for (const bool with_base : {true, false}) {
        SCOPED_TRACE(with_base ? "with a base" : "without a base");
        const std::string ds = with_base ? "ds" : "ds-old";
        share([&] {
            add_dataset(ds);
            add_dataset("stays");
            ok("upsert_published_asset",
               {{"asset", {{"assetId", ds + "-asset"}, {"datasetId", ds}, {"name", "a"}, {"sinkUri", "/a"}}}});
            add_spec("p-" + ds, "select 1");
            add_rule("r-" + ds);
        });
        as(theirs_);
        ok("delete_catalog_dataset", {{"datasetId", ds}});
        ok("delete_pipeline_spec", {{"pipelineId", "p-" + ds}});
        ok("delete_dq_rule", {{"ruleId", "r-" + ds}});
        push_to(theirs_, mine_);
        if (!with_base) exec("DELETE FROM sync_base_document");

        const Json pulled = pull();
        EXPECT_EQ(pulled["conflict_count"], 0);
        const bool gone = with_base;
        EXPECT_EQ(sink(ds), gone ? "-" : "/" + ds);
        EXPECT_EQ(sink("stays"), "/stays");
        EXPECT_EQ(count("SELECT COUNT(*) FROM published_assets WHERE asset_id = '" + ds + "-asset'"), gone ? 0 : 1);
        EXPECT_EQ(spec_sql("p-" + ds), gone ? "-" : "select 1");
        EXPECT_EQ(count("SELECT COUNT(*) FROM dq_rules WHERE rule_id = 'r-" + ds + "'"), gone ? 0 : 1);
        EXPECT_EQ(pulled["status"], gone ? "synced" : "ahead");
    }
}

// Deleted here, a row stays deleted when a newer document holds it as the base did, and the next
// push leaves it out, so the other side deletes it too.
TEST_F(SyncBase, ADeletionHereIsNotPutBackAndTravelsWithTheNextPush) {
    share([&] {
        add_dataset("ds");
        add_dataset("other");
        add_spec("p1", "select 1");
        add_rule("r1");
    });
    ok("delete_catalog_dataset", {{"datasetId", "ds"}});
    ok("delete_pipeline_spec", {{"pipelineId", "p1"}});
    ok("delete_dq_rule", {{"ruleId", "r1"}});
    as(theirs_);
    edit({{"sinkUri", "/other-edited"}}, "other");
    push_to(theirs_, mine_);

    const Json pulled = pull();
    EXPECT_EQ(pulled["conflict_count"], 0);
    EXPECT_EQ(pulled["status"], "ahead");
    EXPECT_EQ(datasets(), std::vector<std::string>{"other"});
    EXPECT_EQ(sink("other"), "/other-edited");
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_specs") + count("SELECT COUNT(*) FROM dq_rules"), 0);

    push_to(mine_, theirs_);
    EXPECT_EQ(pull()["status"], "synced");
    EXPECT_EQ(datasets(), std::vector<std::string>{"other"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM pipeline_specs") + count("SELECT COUNT(*) FROM dq_rules"), 0);
}

// A deletion on one side against an edit on the other is a conflict of the row's kind, resolved by
// Keep mine or Use remote (merge has nothing to combine). Datasets and specifications 1 to 4:
// 1 and 2 deleted there and edited here, 3 and 4 deleted here and edited there. Both sides agree
// on the result once it travels back.
TEST_F(SyncBase, ADeletionAgainstAnEditIsAConflictResolvedByKeepMineOrUseRemote) {
    const std::vector<std::string> n = {"1", "2", "3", "4"};
    share([&] {
        for (const auto& i : n) {
            add_dataset("d" + i);
            add_spec("p" + i, "select " + i);
        }
    });
    const auto change = [&](const std::string& i, const std::string& by) {
        edit({{"sinkUri", "/" + by + i}}, "d" + i);
        add_spec("p" + i, by + " " + i);
    };
    const auto remove = [&](const std::string& i) {
        ok("delete_catalog_dataset", {{"datasetId", "d" + i}});
        ok("delete_pipeline_spec", {{"pipelineId", "p" + i}});
    };
    as(theirs_);
    remove("1");
    remove("2");
    change("3", "theirs");
    change("4", "theirs");
    push_to(theirs_, mine_);
    change("1", "mine");
    change("2", "mine");
    remove("3");
    remove("4");

    const Json pulled = pull();
    EXPECT_EQ(pulled["status"], "conflict");
    EXPECT_EQ(pulled["conflict_count"], 8);
    EXPECT_EQ(sink("d1"), "/mine1");  // each side's row stays until resolved
    EXPECT_EQ(sink("d3"), "-");
    const Json d1 = open_conflict_for("dataset", "d1");
    EXPECT_EQ(d1["remote_payload_json"], "null");
    EXPECT_EQ(Json::parse(d1["local_payload_json"].get<std::string>())["sinkUri"], "/mine1");
    EXPECT_EQ(open_conflict_for("pipeline_spec", "p3")["local_payload_json"], "null");
    for (const auto& [type, id] : {std::pair("dataset", "d1"), std::pair("pipeline_spec", "p3")})
        EXPECT_EQ(error("resolve_sync_conflict",
                        {{"input", {{"conflictId", open_conflict_for(type, id)["conflict_id"]}, {"resolution", "merge"}}}}),
                  std::string(type) == "dataset"
                      ? "A conflict with a deletion is resolved with keep_mine or use_remote, not merge; the conflict "
                        "stays open"
                      : "A pipeline_spec conflict is resolved with keep_mine or use_remote, not merge; the conflict "
                        "stays open");

    struct Case {
        std::string i, resolution, outcome;
    };
    for (const Case& c : {Case{"1", "keep_mine", "stored"}, Case{"2", "use_remote", "deleted"},
                          Case{"3", "keep_mine", "kept_deleted"}, Case{"4", "use_remote", "stored"}}) {
        SCOPED_TRACE(c.i);
        EXPECT_EQ(resolve(open_conflict_for("dataset", "d" + c.i), c.resolution)["outcome"], c.outcome);
        EXPECT_EQ(resolve(open_conflict_for("pipeline_spec", "p" + c.i), c.resolution)["outcome"], c.outcome);
    }
    const auto result = [&] {
        return sink("d1") + sink("d2") + sink("d3") + sink("d4") + "|" + spec_sql("p1") + spec_sql("p2") +
               spec_sql("p3") + spec_sql("p4");
    };
    EXPECT_EQ(result(), "/mine1--/theirs4|mine 1--theirs 4");
    EXPECT_EQ(pull()["status"], "ahead");  // the same document again changes nothing

    push_to(mine_, theirs_);
    EXPECT_EQ(pull()["status"], "synced");
    EXPECT_EQ(ok("list_sync_conflicts").size(), 0u);
    EXPECT_EQ(result(), "/mine1--/theirs4|mine 1--theirs 4");
}

// An edit on both sides since the base is a conflict whatever the versions: edited twice here and
// once there (the document's version is the lower), once each, or once here and twice there. An
// edit on one side only takes that side's row, and the same edit on both is no conflict.
TEST_F(SyncBase, AnEditOnBothSidesIsAConflictWhateverTheVersions) {
    struct Case {
        std::string id;
        std::vector<std::string> mine, theirs;  // the sinks each side's edits write, in turn
        std::int64_t conflicts;
        std::string after;  // the sink here after the pull
    };
    const std::vector<Case> cases = {
        {"more-here", {"/m1", "/m2"}, {"/t1"}, 1, "/m2"},
        {"once-each", {"/m1"}, {"/t1"}, 1, "/m1"},
        {"more-there", {"/m1"}, {"/t1", "/t2"}, 1, "/m1"},
        {"there-only", {}, {"/t1"}, 0, "/t1"},
        {"here-only", {"/m1", "/m2"}, {}, 0, "/m2"},
        {"alike", {"/same"}, {"/same"}, 0, "/same"},
    };
    share([&] {
        for (const Case& c : cases) add_dataset(c.id);
    });
    for (const auto& [side, mine] : {std::pair(theirs_, false), std::pair(mine_, true)}) {
        as(side);
        for (const Case& c : cases)
            for (const auto& s : mine ? c.mine : c.theirs) edit({{"sinkUri", s}}, c.id);
        if (!mine) push_to(theirs_, mine_);
    }
    EXPECT_EQ(pull()["conflict_count"], 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(sink(c.id), c.after);
        if (c.conflicts == 0) continue;
        const Json conflict = open_conflict_for("dataset", c.id);
        EXPECT_EQ(Json::parse(conflict["remote_payload_json"].get<std::string>())["sinkUri"], c.theirs.back());
    }

    // Kept here, the edit made on the side with more versions reaches the other side.
    resolve(open_conflict_for("dataset", "more-here"), "keep_mine");
    resolve(open_conflict_for("dataset", "once-each"), "use_remote");
    resolve(open_conflict_for("dataset", "more-there"), "keep_mine");
    push_to(mine_, theirs_);
    EXPECT_EQ(pull()["status"], "synced");
    for (const auto& [id, want] : {std::pair("more-here", "/m2"), std::pair("once-each", "/t1"),
                                   std::pair("more-there", "/m1"), std::pair("here-only", "/m2")})
        EXPECT_EQ(sink(id), want) << id;
}

// A dataset never breaks a pull through its assets: deleted here while the other side adds an
// asset to it, the asset meets the deletion as a conflict (Keep mine leaves both deleted); deleted
// there while this side added an asset to it, the dataset's deletion waits for the user as a
// conflict, and Use remote deletes it with its asset.
TEST_F(SyncBase, ADatasetsDeletionMeetsTheOtherSidesNewAssetAsAConflict) {
    share([&] {
        add_dataset("gone-here");
        add_dataset("gone-there");
    });
    ok("delete_catalog_dataset", {{"datasetId", "gone-here"}});
    ok("upsert_published_asset",
       {{"asset", {{"assetId", "new-here"}, {"datasetId", "gone-there"}, {"name", "a"}, {"sinkUri", "/a"}}}});
    as(theirs_);
    ok("delete_catalog_dataset", {{"datasetId", "gone-there"}});
    ok("upsert_published_asset",
       {{"asset", {{"assetId", "new-there"}, {"datasetId", "gone-here"}, {"name", "a"}, {"sinkUri", "/a"}}}});
    push_to(theirs_, mine_);

    const Json pulled = pull();
    EXPECT_EQ(pulled["conflict_count"], 2);
    EXPECT_EQ(datasets(), std::vector<std::string>{"gone-there"});
    EXPECT_EQ(ids("SELECT asset_id AS id FROM published_assets"), std::vector<std::string>{"new-here"});
    const Json asset = open_conflict_for("asset", "new-there");
    EXPECT_EQ(asset["local_payload_json"], "null");
    EXPECT_EQ(resolve(asset, "keep_mine")["outcome"], "kept_deleted");
    const Json dataset = open_conflict_for("dataset", "gone-there");
    EXPECT_EQ(dataset["remote_payload_json"], "null");
    EXPECT_EQ(resolve(dataset, "use_remote")["outcome"], "deleted");
    EXPECT_EQ(datasets(), std::vector<std::string>{});
    EXPECT_EQ(count("SELECT COUNT(*) FROM published_assets"), 0);
}

// A base that does not read (another text in its place, or no document at all) refuses the pull,
// which changes nothing: taken as no base, the pull would keep a row deleted there without a
// conflict and the next push would bring it back there. Configuring the origin again does not
// forget the base; only forgetBase does, and the pull then goes by versions alone.
TEST_F(SyncBase, ABaseThatDoesNotReadRefusesThePullUntilTheOriginForgetsIt) {
    share([&] {
        add_dataset("ds");
        add_dataset("gone-there");
    });
    as(theirs_);
    ok("delete_catalog_dataset", {{"datasetId", "gone-there"}});
    edit({{"sinkUri", "/theirs"}}, "ds");
    push_to(theirs_, mine_);

    const std::string before = state();
    for (const char* base : {"''", "'{'", "'[]'", "'{}'", "42", R"('{"datasets": 5}')", "x'00ff'"}) {
        SCOPED_TRACE(base);
        exec(std::string("UPDATE sync_base_document SET snapshot_json = ") + base);
        const std::string refusal = error("pull_sync_snapshot");
        EXPECT_NE(refusal.find("sync_base_unreadable: the base document (the last one pushed or applied here) does "
                               "not read: "),
                  std::string::npos)
            << refusal;
        EXPECT_NE(refusal.find("nothing was pulled. Forget it (Forget base, in Team sharing, or the origin configured "
                               "again with forgetBase)"),
                  std::string::npos);
        EXPECT_EQ(state(), before);
        EXPECT_EQ(datasets(), (std::vector<std::string>{"ds", "gone-there"}));
    }
    origin();
    EXPECT_NE(error("pull_sync_snapshot").find("does not read"), std::string::npos);

    ok("upsert_sync_remote_origin",
       {{"input", {{"originKind", "git"}, {"remoteUrl", "https://git.example/r"}, {"forgetBase", true}}}});
    EXPECT_EQ(Json::parse(ok("list_sync_audit_log", {{"limit", 1}})[0]["summary_json"].get<std::string>())["base_forgotten"],
              true);
    const Json pulled = pull();
    EXPECT_EQ(pulled["conflict_count"], 0);
    EXPECT_EQ(sink("ds"), "/theirs");
    EXPECT_EQ(sink("gone-there"), "/gone-there");  // no base, no deletion: kept here, as a first pull does
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_base_document"), 1);
}

// Deleting a dataset there meets the rows only this side holds of it (an ingest registration, a
// zone promotion, column lineage, its asset's catalog snapshot; deleting it would take them) as a
// conflict, and the rows stay until it is resolved: Keep mine keeps the dataset and them, and the
// next push brings the dataset back there; Use remote deletes it with them.
TEST_F(SyncBase, ADeletionThereMeetsRowsOnlyThisSideHoldsAsAConflict) {
    struct Case {
        std::string id, rows, resolution;  // `rows` inserts this side's rows of dataset `id`
        std::string count;                 // counts them
    };
    const std::vector<Case> cases = {
        {"d-reg",
         "INSERT INTO ingest_registrations (registration_id, dataset_id, source_id, ingest_mode, storage_class, "
         "table_format) VALUES ('reg', 'd-reg', 'src', 'full', 'standard', 'parquet')",
         "keep_mine", "SELECT COUNT(*) FROM ingest_registrations"},
        {"d-promo",
         "INSERT INTO catalog_zone_promotions (promotion_id, dataset_id, from_zone, to_zone) "
         "VALUES ('promo', 'd-promo', 'bronze', 'silver')",
         "use_remote", "SELECT COUNT(*) FROM catalog_zone_promotions"},
        {"d-lineage",
         "INSERT INTO column_lineage_events (event_id, dataset_id, column_name, edge_kind) "
         "VALUES ('ev', 'd-lineage', 'c', 'derived')",
         "keep_mine", "SELECT COUNT(*) FROM column_lineage_events"},
        {"d-snap", "INSERT INTO catalog_snapshots (asset_id, snapshot_id) VALUES ('d-snap-asset', 's1')", "use_remote",
         "SELECT COUNT(*) FROM catalog_snapshots"},
    };
    share([&] {
        for (const Case& c : cases) add_dataset(c.id);
        ok("upsert_published_asset",
           {{"asset", {{"assetId", "d-snap-asset"}, {"datasetId", "d-snap"}, {"name", "a"}, {"sinkUri", "/a"}}}});
    });
    as(theirs_);
    for (const Case& c : cases) ok("delete_catalog_dataset", {{"datasetId", c.id}});
    push_to(theirs_, mine_);
    for (const Case& c : cases) exec(c.rows);

    const Json pulled = pull();
    EXPECT_EQ(pulled["conflict_count"], 5);  // the four datasets and the asset with a snapshot
    EXPECT_EQ(datasets(), (std::vector<std::string>{"d-lineage", "d-promo", "d-reg", "d-snap"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(count(c.count), 1);
        const Json conflict = open_conflict_for("dataset", c.id);
        EXPECT_EQ(conflict["remote_payload_json"], "null");
        EXPECT_EQ(resolve(conflict, c.resolution)["outcome"], c.resolution == "use_remote" ? "deleted" : "stored");
        EXPECT_EQ(count(c.count), c.resolution == "use_remote" ? 0 : 1);
    }
    EXPECT_EQ(resolve(open_conflict_for("asset", "d-snap-asset"), "use_remote")["outcome"], "deleted");
    EXPECT_EQ(datasets(), (std::vector<std::string>{"d-lineage", "d-reg"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM published_assets"), 0);

    push_to(mine_, theirs_);
    EXPECT_EQ(pull()["status"], "synced");
    EXPECT_EQ(datasets(), (std::vector<std::string>{"d-lineage", "d-reg"}));
}

// An asset whose dataset was deleted here cannot be resolved into nothing while the stored
// document does not read: whether the other side still holds the dataset is unknown.
TEST_F(SyncBase, AnAssetsResolutionIsRefusedWhileTheDocumentDoesNotRead) {
    share([&] { add_dataset("gone-here"); });
    ok("delete_catalog_dataset", {{"datasetId", "gone-here"}});
    as(theirs_);
    ok("upsert_published_asset",
       {{"asset", {{"assetId", "new-there"}, {"datasetId", "gone-here"}, {"name", "a"}, {"sinkUri", "/a"}}}});
    push_to(theirs_, mine_);
    ASSERT_EQ(pull()["conflict_count"], 1);
    const Json conflict = open_conflict_for("asset", "new-there");

    exec("UPDATE sync_remote_origin SET remote_snapshot_json = '{'");
    const std::string refusal =
        error("resolve_sync_conflict", {{"input", {{"conflictId", conflict["conflict_id"]}, {"resolution", "use_remote"}}}});
    EXPECT_NE(refusal.find("asset new-there belongs to dataset gone-here, which was deleted here, and the stored "
                           "document does not read ("),
              std::string::npos)
        << refusal;
    EXPECT_NE(refusal.find("this conflict stays open"), std::string::npos);
    EXPECT_TRUE(open_conflict_for("asset", "new-there")["resolution"].is_null());
}

}  // namespace
}  // namespace varnoth::testing
