// Sync through the stored origin: push, pull under the version rule, conflicts, status words and
// the audit log, through the dispatcher.
#include "sync/workspace_sync_fixture.hpp"

#include "common/time.hpp"

#include <algorithm>
#include <limits>

namespace varnoth::testing {
namespace {

TEST_F(WorkspaceSync, OriginIsCheckedTrimmedAndAudited) {
    EXPECT_TRUE(ok("get_sync_remote_origin").is_null());
    Json stored = ok("upsert_sync_remote_origin", {{"input", {{"originKind", " git "}, {"remoteUrl", "https://h/r"}}}});
    EXPECT_EQ(stored["origin_kind"], "git");
    EXPECT_EQ(stored["branch"], "main");
    EXPECT_EQ(stored["strategy"], "git-native");
    const std::pair<Json, std::string> refused[] = {
        {{{"originKind", " "}, {"remoteUrl", " "}}, "origin_kind cannot be empty"},
        {{{"originKind", "git"}, {"remoteUrl", "u"}, {"branch", " "}}, "branch cannot be empty"},
        {{{"originKind", "git"}, {"remoteUrl", "u"}, {"strategy", ""}}, "strategy cannot be empty"},
        {{{"originKind", "git"}, {"remoteUrl", "https://bob:tok3n@git.example/r"}},
         "remote_url must not carry credentials (user:secret@host): keep them out of the URL"},
    };
    for (const auto& [input, want] : refused) EXPECT_EQ(error("upsert_sync_remote_origin", {{"input", input}}), want);
    Json audit = ok("list_sync_audit_log");
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0]["action"], "configure_origin");
    EXPECT_EQ(audit[0]["actor"], "system");
    EXPECT_EQ(audit[0]["summary_json"], R"({"origin_kind":"git","remote_url":"https://h/r","branch":"main","strategy":"git-native"})");
}

TEST_F(WorkspaceSync, StatusWordsFollowOriginVersionsChangesAndConflicts) {
    EXPECT_EQ(ok("get_sync_status_summary")["status"], "local_only");
    EXPECT_EQ(error("push_sync_snapshot"), "Remote origin is not configured");
    dataset("ds", 1);
    Json none = ok("get_sync_status_summary");
    EXPECT_EQ(none["status"], "local_only");
    EXPECT_EQ(none["ahead_count"], 1);
    EXPECT_TRUE(none["remote_url"].is_null());
    origin();
    EXPECT_EQ(error("pull_sync_snapshot"), "Remote origin has no snapshot yet");
    EXPECT_EQ(ok("get_sync_status_summary")["status"], "ahead");
    Json pushed = push();
    EXPECT_EQ(pushed["status"], "synced");
    EXPECT_EQ(pushed["remote_version"], 1);
    EXPECT_EQ(pull()["status"], "synced");  // a pull leaves nothing "ahead"
    exec("INSERT INTO pipeline_specs (pipeline_id, name, spec_json) VALUES ('p1', 'P', '{}')");
    EXPECT_EQ(ok("get_sync_status_summary")["status"], "ahead");  // a spec edit counts
    exec("UPDATE sync_remote_origin SET remote_version = 3, last_applied_remote_version = 1");
    Json behind = ok("get_sync_status_summary");
    EXPECT_EQ(behind["status"], "behind");
    EXPECT_EQ(behind["behind_count"], 2);
    exec("UPDATE sync_remote_origin SET remote_version = 1, last_applied_remote_version = 4");
    EXPECT_EQ(ok("get_sync_status_summary")["behind_count"], 0);
    exec("INSERT INTO sync_conflicts (conflict_id, entity_type, entity_id, local_version, remote_version, "
         "local_payload_json, remote_payload_json) VALUES ('c', 'dataset', 'ds', 1, 1, '{}', '{}')");
    EXPECT_EQ(ok("get_sync_status_summary")["status"], "conflict");
}

TEST_F(WorkspaceSync, PullAppliesTheVersionRuleAndResolutionsApplyOnce) {
    origin();
    dataset("ds", 2, "/lake/a");
    dataset("old", 3);
    ok("upsert_published_asset", {{"asset", {{"assetId", "as"}, {"datasetId", "ds"}, {"name", "n"}, {"sinkUri", "/s"}}}});
    exec("INSERT INTO pipeline_specs (pipeline_id, name, spec_json) VALUES ('p1', 'P', '{}')");
    push();
    edit_snapshot([](Json& doc) {
        doc["datasets"][0]["sinkUri"] = "/lake/remote";  // "ds" at the same version: a conflict
        doc["datasets"][1]["version"] = 2;               // "old" is newer here: left alone
        doc["assets"][0]["version"] = 5;                 // newer remote asset: applied
        doc["assets"][0]["name"] = "remote name";
        doc["pipeline_specs"][0]["name"] = "from the document";
        doc["semantic_model_payload"] = "{\"m\":1}";
    });
    Json after = pull();
    EXPECT_EQ(after["status"], "conflict");
    EXPECT_EQ(after["conflict_count"], 1);
    EXPECT_EQ(text("SELECT sink_uri FROM catalog_datasets WHERE dataset_id = 'ds'"), "/lake/a");
    EXPECT_EQ(text("SELECT version FROM catalog_datasets WHERE dataset_id = 'old'"), "3");
    EXPECT_EQ(text("SELECT name || version FROM published_assets"), "remote name5");
    EXPECT_EQ(text("SELECT name FROM pipeline_specs"), "from the document");
    EXPECT_EQ(text("SELECT payload FROM semantic_model"), "{\"m\":1}");
    Json audit = ok("list_sync_audit_log", {{"limit", 1}});
    EXPECT_EQ(Json::parse(audit[0]["summary_json"].get<std::string>())["conflicts"], 1);

    // A second pull refreshes the open conflict instead of adding one.
    edit_snapshot([](Json& doc) { doc["datasets"][0]["sinkUri"] = "/lake/remote2"; });
    pull();
    Json conflicts = ok("list_sync_conflicts");
    ASSERT_EQ(conflicts.size(), 1u);
    const std::string id = conflicts[0]["conflict_id"];
    EXPECT_EQ(id.rfind("cf_dataset_ds_", 0), 0u);
    EXPECT_NE(conflicts[0]["remote_payload_json"].get<std::string>().find("/lake/remote2"), std::string::npos);

    EXPECT_EQ(error("resolve_sync_conflict", {{"input", {{"conflictId", id}, {"resolution", "theirs"}}}}),
              "resolution must be one of: keep_mine, use_remote, merge");
    EXPECT_TRUE(ok("resolve_sync_conflict", {{"input", {{"conflictId", "nope"}, {"resolution", "merge"}}}}).is_null());
    Json merged = ok("resolve_sync_conflict", {{"input", {{"conflictId", id}, {"resolution", " Merge "}}}});
    EXPECT_EQ(merged["resolution"], "merge");
    EXPECT_EQ(merged["outcome"], "stored");
    EXPECT_EQ(merged["note"], "Resolved with merge: dataset ds stored at version 3.");
    EXPECT_EQ(text("SELECT sink_uri || ':' || version FROM catalog_datasets WHERE dataset_id = 'ds'"), "/lake/remote2:3");
    // A second button on it stores nothing and says how it was resolved.
    const auto audits = count("SELECT COUNT(*) FROM sync_audit_log");
    Json again = ok("resolve_sync_conflict", {{"input", {{"conflictId", id}, {"resolution", "use_remote"}}}});
    EXPECT_EQ(again["outcome"], "already_resolved");
    EXPECT_EQ(again["resolution"], "merge");
    EXPECT_EQ(again["note"], "Already resolved with merge at " + again["resolved_at"].get<std::string>() +
                                 "; nothing was changed.");
    EXPECT_EQ(text("SELECT version FROM catalog_datasets WHERE dataset_id = 'ds'"), "3");  // not applied again
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_audit_log"), audits);
    EXPECT_EQ(push()["status"], "synced");
}

// A resolution and the next pull can fall in one millisecond, the one a conflict's id carries. The
// ids of the coming half second are taken by resolved conflicts of "ds" here, so the pull's new
// conflict meets one of them and must still be recorded, under the next free millisecond.
TEST_F(WorkspaceSync, ANewConflictIsKeptWhenAResolvedOneHoldsItsMillisecond) {
    origin();
    dataset("ds", 2, "/lake/a");
    push();
    edit_snapshot([](Json& doc) { doc["datasets"][0]["sinkUri"] = "/lake/remote"; });
    const std::int64_t from = time::now_unix_ms();
    kb_->acquire()->execute(
        "WITH RECURSIVE ms(n) AS (SELECT ?1 UNION ALL SELECT n + 1 FROM ms WHERE n < ?1 + 499) "
        "INSERT INTO sync_conflicts (conflict_id, entity_type, entity_id, local_version, remote_version, "
        "local_payload_json, remote_payload_json, resolution) "
        "SELECT 'cf_dataset_ds_' || n, 'dataset', 'ds', 2, 2, '{}', '{}', 'keep_mine' FROM ms",
        {from});
    EXPECT_EQ(pull()["status"], "conflict");
    const Json open = ok("list_sync_conflicts", {{"limit", 1}})[0];
    EXPECT_TRUE(open["resolution"].is_null());
    EXPECT_EQ(open["conflict_id"].get<std::string>().rfind("cf_dataset_ds_", 0), 0u);
    EXPECT_NE(open["remote_payload_json"].get<std::string>().find("/lake/remote"), std::string::npos);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_conflicts WHERE resolution = 'keep_mine' AND local_payload_json = '{}'"),
              500);
}

TEST_F(WorkspaceSync, KeepMineKeepsALaterLocalEditAndUnknownTypesStayOpen) {
    origin();
    dataset("ds", 2, "/lake/a");
    push();
    edit_snapshot([](Json& doc) { doc["datasets"][0]["sinkUri"] = "/lake/remote"; });
    pull();
    const std::string id = ok("list_sync_conflicts")[0]["conflict_id"];
    dataset("ds", 2, "/lake/edited-after-pull");
    ok("resolve_sync_conflict", {{"input", {{"conflictId", id}, {"resolution", "keep_mine"}}}});
    EXPECT_EQ(text("SELECT sink_uri FROM catalog_datasets WHERE dataset_id = 'ds'"), "/lake/edited-after-pull");

    exec("INSERT INTO sync_conflicts (conflict_id, entity_type, entity_id, local_version, remote_version, "
         "local_payload_json, remote_payload_json) VALUES ('odd', 'Dataset', 'ds', 1, 1, '{}', '{}')");
    EXPECT_EQ(error("resolve_sync_conflict", {{"input", {{"conflictId", "odd"}, {"resolution", "merge"}}}}),
              "conflict odd has an unknown entity type 'Dataset'; nothing was applied");
    EXPECT_EQ(text("SELECT coalesce(resolution, 'open') FROM sync_conflicts WHERE conflict_id = 'odd'"), "open");
}

// Merge keeps the remote storage fields, takes names and descriptive fields from the side updated
// last, and falls back to the local asset's format fields where the remote has none.
TEST_F(WorkspaceSync, MergeTakesEachFieldFromItsSideForDatasetsAndAssets) {
    origin();
    ok("upsert_catalog_dataset", {{"dataset", {{"datasetId", "ds"}, {"name", "local"}, {"layer", "bronze"},
                                               {"sinkUri", "/lake/a"}, {"version", 2}, {"owner", "ana"},
                                               {"tagsJson", R"(["a","b"])"}}}});
    ok("upsert_published_asset", {{"asset", {{"assetId", "as"}, {"datasetId", "ds"}, {"name", "local asset"},
                                             {"sinkUri", "/s"}, {"tableFormat", "delta"}}}});
    push();
    edit_snapshot([](Json& doc) {
        auto& d = doc["datasets"][0];
        d["sinkUri"] = "/lake/remote";
        d["name"] = "remote";
        d["owner"] = "bo";
        d["tagsJson"] = R"(["b","c"])";
        d["updatedAt"] = "9999-12-31T00:00:00Z";  // the remote dataset was edited last
        auto& a = doc["assets"][0];
        a["sink_uri"] = "/s-remote";
        a["name"] = "remote asset";
        a["table_format"] = nullptr;
        a["metadata_pointer"] = "s3://b/m.json";
        a["updated_at"] = "0000-01-01T00:00:00Z";  // the local asset was edited last
    });
    EXPECT_EQ(pull()["conflict_count"], 2);
    for (const Json& c : ok("list_sync_conflicts"))
        ok("resolve_sync_conflict", {{"input", {{"conflictId", c["conflict_id"]}, {"resolution", "merge"}}}});
    EXPECT_EQ(text("SELECT name || '|' || sink_uri || '|' || owner || '|' || tags_json || '|' || version "
                   "FROM catalog_datasets"),
              R"(remote|/lake/remote|bo|["a","b","c"]|3)");
    EXPECT_EQ(text("SELECT name || '|' || sink_uri || '|' || table_format || '|' || metadata_pointer || '|' || "
                   "version FROM published_assets"),
              "local asset|/s-remote|delta|s3://b/m.json|2");
}

TEST_F(WorkspaceSync, AFailedPullOrPushChangesNothing) {
    origin();
    dataset("ds", 1);
    push();
    const std::string before = fingerprint();
    const std::pair<std::function<void(Json&)>, std::string> broken[] = {
        {[](Json& doc) {
             doc["datasets"].push_back({{"datasetId", "zero"}, {"name", "n"}, {"layer", "l"}, {"sinkUri", "/z"},
                                        {"version", 0}, {"tagsJson", "[]"}, {"createdAt", ""}, {"updatedAt", ""}});
         },
         "catalog dataset version must be >= 1"},
        {[](Json& doc) {
             doc["datasets"][0]["version"] = 5;
             doc["assets"].push_back({{"asset_id", "orphan"}, {"dataset_id", "missing"}, {"name", "n"},
                                      {"sink_uri", "/s"}, {"version", 1}, {"created_at", ""}, {"updated_at", ""}});
         },
         "FOREIGN KEY constraint failed"},
        {[](Json& doc) { doc.erase("assets"); }, "missing field `assets`"},
        {[](Json& doc) {
             Json twin = doc["datasets"][0];
             twin["sinkUri"] = "/elsewhere";
             doc["datasets"].push_back(twin);
         },
         "duplicate datasetId `ds` in `datasets`"},
    };
    // Each broken document is left unapplied; marked applied, it does not hold the next push back.
    const auto leave_behind = [&] { exec("UPDATE sync_remote_origin SET last_applied_remote_version = remote_version"); };
    for (const auto& [change, want] : broken) {
        leave_behind();
        push();
        edit_snapshot(change);
        const std::string snapshot_state = fingerprint();
        const std::string message = error("pull_sync_snapshot");
        EXPECT_NE(message.find(want), std::string::npos) << message;
        EXPECT_EQ(fingerprint(), snapshot_state) << want;
    }
    EXPECT_NE(before, "");

    ok("upsert_catalog_dataset", {{"dataset", {{"datasetId", "big"}, {"name", std::string(200'000, 'n')}, {"layer", "l"},
                                               {"sinkUri", "/b"}, {"tagsJson", std::string(70'000, ' ') + "[]"}}}});
    leave_behind();
    const std::string refused = error("push_sync_snapshot");
    EXPECT_EQ(refused.rfind("KB metadata contract violation: 'sync_remote_origin.remote_snapshot_json'", 0), 0u);
    EXPECT_EQ(text("SELECT count(*) FROM sync_audit_log WHERE action = 'push'"),
              std::to_string(1 + std::size(broken)));
}

TEST_F(WorkspaceSync, ListsClampAndCommandsWaitForTheKnowledgeBase) {
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1005) "
         "INSERT INTO sync_audit_log (action, actor, summary_json) SELECT 'push', 'a', '{}' FROM n");
    const std::pair<Json, std::size_t> limits[] = {
        {Json::object(), 200}, {{{"limit", 0}}, 1}, {{{"limit", -5}}, 1}, {{{"limit", 5000}}, 1000}};
    for (const auto& [args, want] : limits) EXPECT_EQ(ok("list_sync_audit_log", args).size(), want);
    EXPECT_EQ(ok("list_sync_audit_log", {{"limit", 1}})[0]["id"], 1005);
    without_knowledge_base([&] {
        for (const char* command : {"get_sync_status_summary", "push_sync_snapshot", "pull_sync_snapshot",
                                    "list_sync_conflicts", "list_sync_audit_log", "get_sync_remote_origin"})
            EXPECT_EQ(error(command), "Knowledge base not initialized") << command;
    });
}

// A renewed conflict keeps its first created_at, so resolved ones recorded since must not push it
// out of the panel's list.
TEST_F(WorkspaceSync, OpenConflictsListBeforeResolvedOnes) {
    exec("INSERT INTO sync_conflicts (conflict_id, entity_type, entity_id, local_version, remote_version, "
         "local_payload_json, remote_payload_json, created_at) VALUES ('open', 'dataset', 'ds', 1, 1, '{}', '{}', "
         "'2020-01-01 00:00:00')");
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150) "
         "INSERT INTO sync_conflicts (conflict_id, entity_type, entity_id, local_version, remote_version, "
         "local_payload_json, remote_payload_json, resolution, resolved_at) "
         "SELECT 'done' || i, 'dataset', 'd' || i, 1, 1, '{}', '{}', 'merge', CURRENT_TIMESTAMP FROM n");
    Json listed = ok("list_sync_conflicts", {{"limit", 100}});
    ASSERT_EQ(listed.size(), 100u);
    EXPECT_EQ(listed[0]["conflict_id"], "open");
    EXPECT_EQ(listed[1]["resolution"], "merge");
}

// At an equal version every field an edit writes counts, as the storage fields do: the other
// side's name, owner or tags, or its asset's name or format fields, open a conflict instead of
// overwriting the row here. Only the times and the engine binding each machine keeps do not.
TEST_F(WorkspaceSync, AtAnEqualVersionEveryEditedFieldIsCompared) {
    origin();
    dataset("ds", 1);
    ok("upsert_published_asset", {{"asset", {{"assetId", "as"}, {"datasetId", "ds"}, {"name", "n"}, {"sinkUri", "/s"}}}});
    push();
    const std::string before = text("SELECT (SELECT name || coalesce(owner, '-') || tags_json FROM catalog_datasets) || "
                                    "(SELECT name || coalesce(table_format, '-') FROM published_assets)");
    const std::tuple<const char*, const char*, Json, int> cases[] = {
        {"datasets", "name", "other", 1},
        {"datasets", "owner", "bo", 1},
        {"datasets", "tagsJson", R"(["pii"])", 1},
        {"assets", "name", "other", 1},
        {"assets", "table_format", "delta", 1},
        {"assets", "metadata_pointer", "s3://b/m.json", 1},
        {"assets", "partition_spec_json", "[]", 1},
        {"datasets", "updatedAt", "2000-01-01 00:00:00", 0},
        {"datasets", "engineTableBinding", "main.other", 0},
        {"assets", "created_at", "2000-01-01 00:00:00", 0},
    };
    for (const auto& [list, key, value, conflicts] : cases) {
        SCOPED_TRACE(std::string(list) + "." + key);
        exec("DELETE FROM sync_conflicts");
        push();
        edit_snapshot([&, list = list, key = key, value = value](Json& doc) { doc[list][0][key] = value; });
        EXPECT_EQ(pull()["conflict_count"], conflicts);
        EXPECT_EQ(text("SELECT (SELECT name || coalesce(owner, '-') || tags_json FROM catalog_datasets) || "
                       "(SELECT name || coalesce(table_format, '-') FROM published_assets)"),
                  before);
    }
}

// An edit of a synced row, by the Catalog's own record or any other road, moves it one version
// past the version it was read at, so the machine's own next pull of the document pushed before
// leaves it and the status reads "ahead".
TEST_F(WorkspaceSync, AnEditIsNotPutBackByTheMachinesOwnNextPull) {
    origin();
    dataset("ds", 1);
    const std::pair<Json, std::string> edits[] = {
        {{{"name", "renamed"}}, "renamed|-|[]"},
        {{{"owner", "ana"}}, "renamed|ana|[]"},
        {{{"tagsJson", R"(["pii"])"}}, R"(renamed|ana|["pii"])"},
    };
    std::int64_t version = 1;
    for (const auto& [fields, want] : edits) {
        SCOPED_TRACE(fields.dump());
        push();
        EXPECT_EQ(edit(fields)["version"], ++version);
        EXPECT_EQ(pull()["status"], "ahead");
        EXPECT_EQ(text("SELECT name || '|' || coalesce(owner, '-') || '|' || tags_json || version FROM catalog_datasets"),
                  want + std::to_string(version));
    }
}


// While a conflict is open, the other side edits and pushes again and the user edits here; the next
// pull keeps the user's row and renews both sides of the one conflict. The user edits once more, and
// each resolution then works on what both sides hold at that moment.
TEST_F(TwoWorkspaces, ALaterPullKeepsTheUsersRowAndEachResolutionSeesBothSidesAsTheyAre) {
    struct Case {
        const char* resolution;
        std::string row;        // sink:version:name:tags after resolving
        const char* next_pull;  // status of the pull of the same document afterwards
    };
    const Case cases[] = {
        // The kept row is the newest edit, one version past both sides, so the next pull leaves it.
        {"keep_mine", R"(/mine-edited:5:edited after pull:["a","late"])", "ahead"},
        // Storage from the remote, name from the local edit (the later one), tags from both.
        {"merge", R"(/theirs-3:5:edited after pull:["a","late","t"])", "ahead"},
        // The remote row one version past both sides too, so that an editor read at version 4 here
        // meets it instead of writing over it.
        {"use_remote", R"(/theirs-3:5:theirs:["t"])", "ahead"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resolution);
        EXPECT_EQ(open_conflict_on_ds()["conflict_count"], 1);

        as(theirs_);
        edit({{"sinkUri", "/theirs-3"}});
        exec("UPDATE catalog_datasets SET updated_at = '2000-01-01 00:00:00'");  // edited before the edits here
        as(mine_);
        edit({{"sinkUri", "/mine-edited"}, {"tagsJson", R"(["a","late"])"}});
        push_to(theirs_, mine_);
        EXPECT_EQ(pull()["conflict_count"], 1);
        edit({{"name", "edited after pull"}});
        EXPECT_EQ(text("SELECT sink_uri || ':' || version FROM catalog_datasets"), "/mine-edited:4");
        Json conflicts = ok("list_sync_conflicts");
        ASSERT_EQ(conflicts.size(), 1u);
        EXPECT_EQ(conflicts[0]["local_version"], 3);
        EXPECT_EQ(conflicts[0]["remote_version"], 3);
        EXPECT_EQ(Json::parse(conflicts[0]["local_payload_json"].get<std::string>())["tagsJson"], R"(["a","late"])");
        EXPECT_EQ(Json::parse(conflicts[0]["remote_payload_json"].get<std::string>())["sinkUri"], "/theirs-3");

        ok("resolve_sync_conflict",
           {{"input", {{"conflictId", conflicts[0]["conflict_id"]}, {"resolution", c.resolution}}}});
        EXPECT_EQ(row(), c.row);
        EXPECT_EQ(pull()["status"], c.next_pull);
    }
}

// A resolves a conflict (one version past both sides) while B, not yet holding it, renames the
// dataset and moves its sink in the Catalog: both land on one version, and B's pull of A's
// document is a conflict that keeps B's edit, which then reaches A once B resolves it.
TEST_F(TwoWorkspaces, AResolutionMeetsTheOtherSidesEditAsAConflict) {
    for (const char* resolution : {"keep_mine", "merge"}) {
        SCOPED_TRACE(resolution);
        open_conflict_on_ds();
        resolve(open_conflict(), resolution);
        EXPECT_EQ(count("SELECT version FROM catalog_datasets"), 3);
        as(theirs_);
        EXPECT_EQ(edit({{"name", "renamed"}, {"sinkUri", "/moved"}})["version"], 3);
        const std::string edited = R"(/moved:3:renamed:["t"])";
        push_to(mine_, theirs_);
        ASSERT_EQ(pull()["status"], "conflict");
        EXPECT_EQ(row(), edited);
        const Json conflict = open_conflict();
        EXPECT_EQ(Json::parse(conflict["local_payload_json"].get<std::string>())["name"], "renamed");
        EXPECT_EQ(Json::parse(ok("list_sync_audit_log", {{"limit", 1}})[0]["summary_json"].get<std::string>())["conflicts"], 1);

        resolve(conflict, "keep_mine");
        push_to(theirs_, mine_);
        EXPECT_EQ(pull()["status"], "synced");
        EXPECT_EQ(row(), R"(/moved:4:renamed:["t"])");
    }
}

// Both machines hold the same conflict (one pushed while it was open, to a side that kept no base
// document, so that the version rule meets it there too) and choose differently: Keep mine on
// one, Merge on the other. The rows land on one version agreeing on every storage field, yet
// their names and tags differ, so the pull of the other's document is a conflict and leaves the
// row as its own resolution stored it.
TEST_F(TwoWorkspaces, OneConflictResolvedTwoWaysMeetsAsAConflict) {
    const std::pair<const char*, const char*> choices[] = {{"keep_mine", "merge"}, {"merge", "keep_mine"}};
    for (const auto& [mine, theirs] : choices) {
        SCOPED_TRACE(std::string(mine) + " here, " + theirs + " there");
        open_conflict_on_ds();
        push_to(mine_, theirs_);
        exec("DELETE FROM sync_base_document");
        EXPECT_EQ(pull()["status"], "conflict");
        resolve(open_conflict(), theirs);
        const std::string theirs_row = row();
        as(mine_);
        resolve(open_conflict(), mine);
        const std::string mine_row = row();
        EXPECT_EQ(mine_row.substr(0, mine_row.find(':', 1)), theirs_row.substr(0, theirs_row.find(':', 1)));  // one sink
        EXPECT_NE(mine_row, theirs_row);

        push_to(mine_, theirs_);
        EXPECT_EQ(pull()["status"], "conflict");
        EXPECT_EQ(row(), theirs_row);
        EXPECT_EQ(count("SELECT COUNT(*) FROM sync_conflicts WHERE resolution IS NULL"), 1);
    }
}

// An asset conflict whose dataset is deleted here waits for it: for its own resolution when it
// has a conflict of its own, for a pull when the other side still holds it. Once neither side
// holds it, each resolution is recorded with nothing to store, and the status leaves "conflict".
TEST_F(TwoWorkspaces, AnAssetWhoseDatasetIsGoneFromBothSidesResolvesWithNothingToStore) {
    // Both hold "ds" (differing in sink when `dataset_differs`) and its asset "as" at one version
    // with other sinks; this side pulls the other's document.
    auto open_asset_conflict = [&](bool dataset_differs) {
        for (const auto& side : {theirs_, mine_}) {
            as(side);
            exec("DELETE FROM catalog_datasets; DELETE FROM sync_conflicts; DELETE FROM sync_base_document");
            put_dataset({{"name", "d"}, {"sinkUri", dataset_differs && side == mine_ ? "/mine" : "/d"}, {"version", 1}});
            ok("upsert_published_asset", {{"asset", {{"assetId", "as"}, {"datasetId", "ds"}, {"name", "a"},
                                                     {"sinkUri", side == mine_ ? "/a-mine" : "/a-theirs"}}}});
        }
        push_to(theirs_, mine_);
        EXPECT_EQ(pull()["conflict_count"], dataset_differs ? 2 : 1);
    };
    auto asset_conflict = [&] {
        for (const Json& c : ok("list_sync_conflicts", {{"limit", 100}}))
            if (c["entity_type"] == "asset" && c["resolution"].is_null()) return c;
        return Json();
    };

    open_asset_conflict(true);
    ok("delete_catalog_dataset", {{"datasetId", "ds"}});
    EXPECT_EQ(error("resolve_sync_conflict", {{"input", {{"conflictId", asset_conflict()["conflict_id"]},
                                                          {"resolution", "keep_mine"}}}}),
              "asset as belongs to dataset ds, whose own conflict is open: resolve that one first; this conflict "
              "stays open");

    for (const char* resolution : {"keep_mine", "use_remote", "merge"}) {
        SCOPED_TRACE(resolution);
        open_asset_conflict(false);
        ok("delete_catalog_dataset", {{"datasetId", "ds"}});
        const Json conflict = asset_conflict();
        EXPECT_EQ(error("resolve_sync_conflict", {{"input", {{"conflictId", conflict["conflict_id"]},
                                                              {"resolution", resolution}}}}),
                  "asset as belongs to dataset ds, which was deleted here: add it again, or pull a newer document "
                  "that holds it, then resolve; this conflict stays open");
        as(theirs_);
        ok("delete_catalog_dataset", {{"datasetId", "ds"}});
        push_to(theirs_, mine_);
        EXPECT_EQ(pull()["status"], "conflict");
        const Json answer = resolve(conflict, resolution);
        EXPECT_EQ(answer["outcome"], "nothing_to_store");
        EXPECT_EQ(answer["note"], std::string("Resolved with ") + resolution +
                                      ", with nothing to store: asset as belongs to dataset ds, which neither side "
                                      "holds.");
        EXPECT_EQ(answer["resolution"], resolution);
        EXPECT_EQ(ok("get_sync_status_summary")["status"], "synced");
        EXPECT_EQ(count("SELECT COUNT(*) FROM published_assets"), 0);
    }
}

// keep_mine is the user's newest edit: one version past both sides, so the next pull of the same
// document leaves it, even where the two sides now agree on every compared field.
TEST_F(TwoWorkspaces, KeepMineOutlivesTheNextPullOfTheSameDocument) {
    open_conflict_on_ds();
    // The user takes the other side's sink and keeps the own name and tags.
    edit({{"sinkUri", "/theirs"}});
    resolve(open_conflict(), "keep_mine");
    const std::string kept = R"(/theirs:4:mine:["a"])";
    EXPECT_EQ(row(), kept);
    EXPECT_EQ(ok("get_sync_status_summary")["status"], "ahead");
    EXPECT_EQ(pull()["status"], "ahead");
    EXPECT_EQ(row(), kept);
    push_to(mine_, theirs_);
    EXPECT_EQ(pull()["status"], "synced");
    EXPECT_EQ(row(), kept);
}

// A row deleted while its conflict is open stays away: the next pull renews only the conflict's
// remote side, and each resolution works from the recorded local payload and the newest remote.
// The dataset's asset, deleted with it, waits for the resolution too.
TEST_F(TwoWorkspaces, ARowDeletedWhileItsConflictIsOpenStaysAwayUntilResolved) {
    const std::pair<const char*, std::string> cases[] = {
        {"keep_mine", R"(/mine:4:mine:["a"])"},
        {"merge", R"(/theirs-3:4:mine:["a","t"])"},
        {"use_remote", R"(/theirs-3:4:theirs:["t"])"},
    };
    for (const auto& [resolution, want] : cases) {
        SCOPED_TRACE(resolution);
        EXPECT_EQ(open_conflict_on_ds(true)["local_asset_count"], 1);
        EXPECT_EQ(ok("delete_catalog_dataset", {{"datasetId", "ds"}}), true);

        as(theirs_);
        edit({{"sinkUri", "/theirs-3"}});
        exec("UPDATE catalog_datasets SET updated_at = '2000-01-01 00:00:00'");  // so a merge takes the local name
        push_to(theirs_, mine_);
        Json pulled = pull();
        EXPECT_EQ(pulled["status"], "conflict");
        EXPECT_EQ(pulled["local_dataset_count"], 0);
        EXPECT_EQ(pulled["local_asset_count"], 0);
        const Json conflict = open_conflict();
        EXPECT_EQ(conflict["local_version"], 2);
        EXPECT_EQ(conflict["remote_version"], 3);
        EXPECT_EQ(Json::parse(conflict["local_payload_json"].get<std::string>())["sinkUri"], "/mine");
        EXPECT_EQ(Json::parse(conflict["remote_payload_json"].get<std::string>())["sinkUri"], "/theirs-3");

        resolve(conflict, resolution);
        EXPECT_EQ(row(), want);
        // The asset the pull held back leaves the document unapplied until a pull takes it.
        EXPECT_EQ(ok("get_sync_status_summary")["status"], "behind");
        EXPECT_EQ(pull()["local_asset_count"], 1);
        EXPECT_EQ(row(), want);
    }
}

// use_remote reads the remote payload alone; keep_mine the local one alone; merge both.
TEST_F(TwoWorkspaces, EachResolutionReadsOnlyThePayloadsItUses) {
    const struct {
        const char* broken;
        const char* resolution;
        std::string row;  // empty: refused with the reader's message
    } cases[] = {
        {"local_payload_json", "use_remote", R"(/theirs:3:theirs:["t"])"},
        {"local_payload_json", "keep_mine", ""},
        {"local_payload_json", "merge", ""},
        {"remote_payload_json", "keep_mine", R"(/mine:3:mine:["a"])"},
        {"remote_payload_json", "use_remote", ""},
        {"remote_payload_json", "merge", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.broken) + " " + c.resolution);
        open_conflict_on_ds();
        exec(std::string("UPDATE sync_conflicts SET ") + c.broken + " = '{}'");
        const Json conflict = open_conflict();
        const Json args = {{"input", {{"conflictId", conflict["conflict_id"]}, {"resolution", c.resolution}}}};
        if (c.row.empty()) {
            const std::string message = error("resolve_sync_conflict", args);
            EXPECT_NE(message.find("datasetId"), std::string::npos) << message;
            EXPECT_EQ(row(), R"(/mine:2:mine:["a"])");
            EXPECT_TRUE(open_conflict()["resolution"].is_null());
        } else {
            EXPECT_EQ(ok("resolve_sync_conflict", args)["resolution"], c.resolution);
            EXPECT_EQ(row(), c.row);
        }
    }
}

// An origin row written outside the app at the top version: a push is refused before it writes, so
// the row stays readable and the other sync commands go on working. keep_mine and merge, which would
// raise a version past the top, are refused the same way; use_remote stores the top version.
TEST_F(TwoWorkspaces, NothingIsRaisedPastTheTopVersion) {
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    as(theirs_);
    put_dataset({{"name", "theirs"}, {"sinkUri", "/theirs"}, {"version", top}});
    as(mine_);
    put_dataset({{"name", "mine"}, {"sinkUri", "/mine"}, {"version", top}});
    push_to(theirs_, mine_);
    pull();
    const Json conflict = open_conflict();
    for (const char* resolution : {"keep_mine", "merge"}) {
        EXPECT_EQ(error("resolve_sync_conflict",
                        {{"input", {{"conflictId", conflict["conflict_id"]}, {"resolution", resolution}}}}),
                  "Version 9223372036854775807 cannot be raised; the conflict stays open");
        EXPECT_TRUE(open_conflict()["resolution"].is_null());
    }
    resolve(conflict, "use_remote");
    EXPECT_EQ(count("SELECT version FROM catalog_datasets"), top);

    write_remote(mine_, top, text("SELECT remote_snapshot_json FROM sync_remote_origin"));
    const std::string before = state() + text("SELECT quote(remote_version) || coalesce(last_push_at, '-') || "
                                              "remote_snapshot_json FROM sync_remote_origin");
    EXPECT_EQ(error("push_sync_snapshot", {{"input", {{"actor", "local_user"}}}}),
              "Remote version 9223372036854775807 cannot be raised; nothing was pushed");
    EXPECT_EQ(state() + text("SELECT quote(remote_version) || coalesce(last_push_at, '-') || "
                             "remote_snapshot_json FROM sync_remote_origin"),
              before);
    EXPECT_EQ(ok("get_sync_remote_origin")["remote_version"], top);
    EXPECT_EQ(ok("get_sync_status_summary")["status"], "behind");
    EXPECT_EQ(pull()["status"], "synced");
    origin();
    // An applied version below zero puts the gap past the top; it is counted as the top.
    exec("UPDATE sync_remote_origin SET last_applied_remote_version = -1");
    EXPECT_EQ(ok("get_sync_status_summary")["behind_count"], top);
}

// What a pull takes as it is and what it leaves, by the version rule (this side keeps no base
// document, as a knowledge base from before bases were kept): a dataset of an equal version whose name and owner differ is a
// conflict and stays as it is here; specification, rule and model texts this side left as its
// push held them come from the newer document, the model keeping the local schema signature; a row only this side has stays. A push
// while behind is refused: it would replace a document this side never applied.
TEST_F(TwoWorkspaces, APullTakesTheDocumentsTextsAndOnlyUpserts) {
    as(theirs_);
    ok("upsert_catalog_dataset", {{"dataset", {{"datasetId", "ds"}, {"name", "theirs"}, {"layer", "bronze"},
                                               {"sinkUri", "/s"}, {"version", 2}, {"owner", "bo"}}}});
    exec("INSERT INTO pipeline_specs (pipeline_id, name, spec_json) VALUES ('p1', 'P', 'theirs');"
         "INSERT INTO dq_rules (rule_id, name, rule_json) VALUES ('r1', 'R', 'theirs');"
         "INSERT INTO semantic_model (id, payload, schema_signature) VALUES (1, 'theirs', 'sig-theirs')");
    as(mine_);
    ok("upsert_catalog_dataset", {{"dataset", {{"datasetId", "ds"}, {"name", "mine"}, {"layer", "bronze"},
                                               {"sinkUri", "/s"}, {"version", 2}, {"owner", "ana"}}}});
    put_dataset({{"datasetId", "only-mine"}, {"name", "m"}, {"sinkUri", "/m"}, {"version", 1}});
    exec("INSERT INTO pipeline_specs (pipeline_id, name, spec_json) VALUES ('p1', 'P', 'mine');"
         "INSERT INTO dq_rules (rule_id, name, rule_json) VALUES ('r1', 'R', 'mine');"
         "INSERT INTO semantic_model (id, payload, schema_signature) VALUES (1, 'mine', 'sig-mine')");
    push();
    exec("DELETE FROM sync_base_document");
    as(theirs_);
    push();  // the shared remote's next version after this side's push
    push_to(theirs_, mine_);
    EXPECT_EQ(pull()["conflict_count"], 1);
    EXPECT_EQ(text("SELECT group_concat(dataset_id || ':' || name || ':' || coalesce(owner, '-'), ',') "
                   "FROM (SELECT * FROM catalog_datasets ORDER BY dataset_id)"),
              "ds:mine:ana,only-mine:m:-");
    EXPECT_EQ(text("SELECT (SELECT spec_json FROM pipeline_specs) || (SELECT rule_json FROM dq_rules) || "
                   "payload || schema_signature FROM semantic_model"),
              "theirstheirstheirssig-mine");

    resolve(open_conflict(), "keep_mine");
    const std::string document = text("SELECT remote_snapshot_json FROM sync_remote_origin");
    exec("UPDATE sync_remote_origin SET remote_version = remote_version + 2");
    EXPECT_EQ(ok("get_sync_status_summary")["status"], "behind");
    const auto version = count("SELECT remote_version FROM sync_remote_origin");
    EXPECT_EQ(error("push_sync_snapshot"), "Remote version " + std::to_string(version) +
                                               " is newer than the version applied here (" +
                                               std::to_string(version - 2) + "): pull it first; nothing was pushed");
    EXPECT_EQ(text("SELECT remote_snapshot_json FROM sync_remote_origin"), document);
    pull();
    Json pushed = push();
    EXPECT_EQ(pushed["status"], "synced");
    EXPECT_EQ(pushed["remote_version"], version + 1);
    EXPECT_EQ(Json::parse(text("SELECT remote_snapshot_json FROM sync_remote_origin"))["datasets"].size(), 2u);
}

// A pull keeps a row's own engine binding and a specification's run target, so they are not
// unpushed changes on either side.
TEST_F(TwoWorkspaces, AheadClearsWithAnEngineBindingAndARunTarget) {
    as(theirs_);
    dataset("ds", 1);
    ok("set_catalog_engine_binding", {{"datasetId", "ds"}, {"engineTable", "main.ds"}});
    exec("INSERT INTO pipeline_specs (pipeline_id, name, spec_json) VALUES ('p1', 'P', '{}')");
    ok("set_pipeline_run_target", {{"pipelineId", "p1"}, {"runTargetId", "rt-theirs"}});
    push_to(theirs_, mine_);
    EXPECT_EQ(pull()["status"], "synced");
    ok("set_catalog_engine_binding", {{"datasetId", "ds"}, {"engineTable", "local.ds"}});
    ok("set_pipeline_run_target", {{"pipelineId", "p1"}, {"runTargetId", "rt-mine"}});
    EXPECT_EQ(ok("get_sync_status_summary")["status"], "synced");
    push_to(mine_, theirs_);
    EXPECT_EQ(pull()["status"], "synced");
    EXPECT_EQ(text("SELECT engine_table_binding FROM catalog_datasets"), "main.ds");
    EXPECT_EQ(text("SELECT run_target_id FROM pipeline_specs"), "rt-theirs");
}

// An origin row written outside the app: an older document than the one applied here, or one longer
// than a push ever stores, is refused before anything is read or written.
TEST_F(TwoWorkspaces, APullRefusesAnOlderOrOversizedDocumentAndChangesNothing) {
    as(theirs_);
    exec("INSERT INTO pipeline_specs (pipeline_id, name, spec_json) VALUES ('p1', 'P', '{\"v\":\"theirs\"}')");
    exec("INSERT INTO semantic_model (id, payload) VALUES (1, '{\"m\":\"theirs\"}')");
    push_to(theirs_, mine_);
    const std::string old_doc = text("SELECT remote_snapshot_json FROM sync_remote_origin");
    pull();
    exec("UPDATE pipeline_specs SET spec_json = '{\"v\":\"mine\"}'");
    exec("UPDATE semantic_model SET payload = '{\"m\":\"mine\"}'");
    push();  // remote version 2, applied here

    Json padded = Json::parse(old_doc);
    padded["padding"] = std::string(262'145, 'p');
    const struct {
        std::int64_t version;
        std::string doc;
        std::string error;
    } cases[] = {
        {1, old_doc, "Remote version 1 is below the version already applied here (2); nothing was pulled"},
        {3, padded.dump(), size_error("sync_remote_origin.remote_snapshot_json", padded.dump().size())},
    };
    for (const auto& c : cases) {
        write_remote(mine_, c.version, c.doc);
        const std::string before = state();
        EXPECT_EQ(error("pull_sync_snapshot"), c.error);
        EXPECT_EQ(state(), before);
        EXPECT_EQ(text("SELECT spec_json FROM pipeline_specs"), "{\"v\":\"mine\"}");
    }
}


// The three kinds a pull carries without a version, edited through their own commands: a
// pipeline specification, a data-quality rule and the semantic model (its catalog bindings).
class UnversionedSync : public TwoWorkspaces {
protected:
    void edit_all(const std::string& text) {
        const Json spec = {{"version", 2}, {"nodes", {{{"id", "a"}, {"kind", "sql"}, {"sql", "select '" + text + "'"}}}}};
        ok("upsert_pipeline_spec", {{"pipelineId", "p1"}, {"name", "P"}, {"specJson", spec.dump()}});
        ok("upsert_dq_rule", {{"ruleId", "r1"}, {"name", "R"},
                              {"ruleJson", Json{{"assertion_sql", "SELECT '" + text + "'"}, {"expectations", Json::array()}}.dump()}});
        ok("merge_semantic_catalog_bindings", {{"schemaSignature", "sig"}, {"datasetIds", {text}}, {"replace", true}});
    }
    // The text each kind was last edited with here, as "spec|rule|model".
    std::string texts() {
        const auto sql = [](const std::string& json) { return Json::parse(json)["nodes"][0]["sql"].get<std::string>(); };
        const std::string spec = text("SELECT spec_json FROM pipeline_specs WHERE pipeline_id = 'p1'");
        const std::string rule = text("SELECT rule_json FROM dq_rules WHERE rule_id = 'r1'");
        const std::string model = text("SELECT payload FROM semantic_model");
        return (spec == "<null>" ? spec : sql(spec)) + "|" +
               (rule == "<null>" ? rule : Json::parse(rule)["assertion_sql"].get<std::string>()) + "|" +
               (model == "<null>" ? model : Json::parse(model)["catalog_dataset_ids"].dump());
    }
    // Open conflicts as "type:id", in list order.
    std::vector<std::string> open_kinds() {
        std::vector<std::string> kinds;
        for (const Json& c : ok("list_sync_conflicts"))
            if (c["resolution"].is_null()) kinds.push_back(c["entity_type"].get<std::string>() + ":" + c["entity_id"].get<std::string>());
        std::sort(kinds.begin(), kinds.end());
        return kinds;
    }
    Json conflict_of(const std::string& type) {
        for (const Json& c : ok("list_sync_conflicts"))
            if (c["entity_type"] == type && c["resolution"].is_null()) return c;
        ADD_FAILURE() << "no open " << type << " conflict";
        return Json::object();
    }
};

// A pull of the document this machine pushed, or already applied, leaves what was edited here
// since as it is: the edits stay ahead of the remote instead of being put back.
TEST_F(UnversionedSync, TheMachinesOwnDocumentLeavesEditsMadeSince) {
    for (const bool pushed_here : {false, true}) {
        SCOPED_TRACE(pushed_here ? "pushed here" : "applied here");
        as(pushed_here ? mine_ : theirs_);
        edit_all("first");
        if (pushed_here) {
            push();
        } else {
            push_to(theirs_, mine_);
            EXPECT_EQ(pull()["status"], "synced");
        }
        edit_all("edited here");
        EXPECT_EQ(pull()["status"], "ahead");
        EXPECT_EQ(texts(), R"(select 'edited here'|SELECT 'edited here'|["edited here"])");
        EXPECT_EQ(ok("list_sync_conflicts").size(), 0u);
    }
}

// A newer document meets a row edited here since the last pull as a conflict of its own kind, kept
// here until resolved, counted and audited as any conflict; a row left as the pull wrote it takes
// the document's. Keep mine outlives the next newer document (which leaves it as it is, having
// left the row as this side last applied it), Use remote lets it through, and merge is not
// offered. The edits then travel both ways.
TEST_F(UnversionedSync, EditsOnBothSidesMeetAsConflictsResolvedByKeepMineOrUseRemote) {
    as(theirs_);
    edit_all("base");
    ok("upsert_dq_rule", {{"ruleId", "r2"}, {"name", "R2"}, {"ruleJson", R"({"assertion_sql": "SELECT 'base'", "expectations": []})"}});
    push_to(theirs_, mine_);
    pull();
    as(theirs_);
    edit_all("theirs");
    ok("upsert_dq_rule", {{"ruleId", "r2"}, {"name", "R2"}, {"ruleJson", R"({"assertion_sql": "SELECT 'theirs'", "expectations": []})"}});
    push_to(theirs_, mine_);
    edit_all("mine");

    const Json pulled = pull();
    EXPECT_EQ(pulled["status"], "conflict");
    EXPECT_EQ(pulled["conflict_count"], 3);
    EXPECT_EQ(open_kinds(), (std::vector<std::string>{"dq_rule:r1", "pipeline_spec:p1", "semantic_model:1"}));
    EXPECT_EQ(texts(), R"(select 'mine'|SELECT 'mine'|["mine"])");
    EXPECT_EQ(Json::parse(text("SELECT rule_json FROM dq_rules WHERE rule_id = 'r2'"))["assertion_sql"], "SELECT 'theirs'");
    EXPECT_EQ(Json::parse(ok("list_sync_audit_log", {{"limit", 1}})[0]["summary_json"].get<std::string>())["conflicts"], 3);
    const Json spec = conflict_of("pipeline_spec");
    EXPECT_EQ(spec["conflict_id"].get<std::string>().rfind("cf_pipeline_spec_p1_", 0), 0u);
    EXPECT_EQ((std::pair(spec["local_version"], spec["remote_version"])), std::pair(Json(1), Json(2)));
    EXPECT_NE(Json::parse(spec["local_payload_json"].get<std::string>())["spec_json"].get<std::string>().find("mine"), std::string::npos);
    EXPECT_NE(Json::parse(spec["remote_payload_json"].get<std::string>())["spec_json"].get<std::string>().find("theirs"), std::string::npos);
    EXPECT_NE(Json::parse(conflict_of("semantic_model")["remote_payload_json"].get<std::string>()).get<std::string>().find("theirs"),
              std::string::npos);

    EXPECT_EQ(error("resolve_sync_conflict", {{"input", {{"conflictId", spec["conflict_id"]}, {"resolution", "merge"}}}}),
              "A pipeline_spec conflict is resolved with keep_mine or use_remote, not merge; the conflict stays open");
    EXPECT_EQ(resolve(spec, "keep_mine")["note"], "Resolved with keep_mine: pipeline_spec p1 stored as it is here.");
    EXPECT_EQ(resolve(conflict_of("dq_rule"), "use_remote")["note"], "Resolved with use_remote: dq_rule r1 stored as the remote holds it.");
    EXPECT_EQ(resolve(conflict_of("semantic_model"), "keep_mine")["outcome"], "stored");
    EXPECT_EQ(texts(), R"(select 'mine'|SELECT 'theirs'|["mine"])");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_audit_log WHERE action = 'resolve_conflict' AND "
                    "json_extract(summary_json, '$.entity_type') IN ('pipeline_spec', 'dq_rule', 'semantic_model')"),
              3);
    EXPECT_EQ(pull()["status"], "ahead");  // the same document again: the kept rows stay

    // The other side edits the rule again and pushes: the kept spec and model, which it left as
    // they were, stay; the rule taken from the remote takes the new text.
    as(theirs_);
    ok("upsert_dq_rule", {{"ruleId", "r1"}, {"name", "R"}, {"ruleJson", R"({"assertion_sql": "SELECT 'theirs again'", "expectations": []})"}});
    push_to(theirs_, mine_);
    EXPECT_EQ(pull()["conflict_count"], 0);
    EXPECT_EQ(open_kinds(), std::vector<std::string>{});
    EXPECT_EQ(texts(), R"(select 'mine'|SELECT 'theirs again'|["mine"])");

    // Pushed from here, the kept texts reach the other side, which made no edit of them since.
    push_to(mine_, theirs_);
    EXPECT_EQ(pull()["status"], "synced");
    EXPECT_EQ(texts(), R"(select 'mine'|SELECT 'theirs again'|["mine"])");
}

// A remote row stored by Use remote at a lower version than the row here had would let an editor
// that read the row before the resolution write over it unseen: it is stored one version past both.
TEST_F(TwoWorkspaces, UseRemoteIsNotWrittenOverByAnEditorThatReadTheRowBefore) {
    open_conflict_on_ds();
    edit({{"name", "edited while open"}});  // version 3 here; the conflict is at version 2
    const Json read = ok("get_catalog_dataset_detail", {{"datasetId", "ds"}})["dataset"];
    resolve(open_conflict(), "use_remote");
    EXPECT_EQ(row(), R"(/theirs:4:theirs:["t"])");
    Json stale = read;
    stale["owner"] = "late";
    EXPECT_EQ(error("upsert_catalog_dataset", {{"dataset", stale}}),
              "Dataset ds changed since it was read (read at version 3, now at version 4); nothing was saved: reload "
              "it and edit again");
    EXPECT_EQ(row(), R"(/theirs:4:theirs:["t"])");
}

// A pull of the document this machine pushed, or already applied, changes nothing here: a dataset
// deleted since (and its asset with it) stays away, one created again under the same id at a lower
// version keeps what was written, and an open conflict keeps the other side's row as its remote side.
TEST_F(TwoWorkspaces, TheMachinesOwnDocumentBringsNothingBackAndOverwritesNothing) {
    for (const bool pushed_here : {false, true}) {
        SCOPED_TRACE(pushed_here ? "pushed here" : "applied here");
        for (const auto& side : {theirs_, mine_}) {
            as(side);
            exec("DELETE FROM catalog_datasets; DELETE FROM sync_conflicts; DELETE FROM sync_base_document");
        }
        as(pushed_here ? mine_ : theirs_);
        put_dataset({{"name", "d"}, {"sinkUri", "/d"}, {"version", 3}});
        put_dataset({{"datasetId", "gone"}, {"name", "g"}, {"sinkUri", "/g"}});
        ok("upsert_published_asset",
           {{"asset", {{"assetId", "as"}, {"datasetId", "gone"}, {"name", "a"}, {"sinkUri", "/a"}}}});
        if (pushed_here) {
            push();
        } else {
            push_to(theirs_, mine_);
            EXPECT_EQ(pull()["status"], "synced");
        }
        ok("delete_catalog_dataset", {{"datasetId", "gone"}});
        ok("delete_catalog_dataset", {{"datasetId", "ds"}});
        put_dataset({{"name", "again"}, {"sinkUri", "/again"}, {"version", 1}});

        const Json pulled = pull();
        EXPECT_EQ(pulled["status"], "ahead");
        EXPECT_EQ(pulled["conflict_count"], 0);
        EXPECT_EQ(pulled["local_dataset_count"], 1);
        EXPECT_EQ(pulled["local_asset_count"], 0);
        EXPECT_EQ(row(), "/again:1:again:[]");
    }

    as(theirs_);
    push();  // so that the other side's next document is newer than the one pushed here
    open_conflict_on_ds();
    push();  // the conflict is still open; the document now holds this side's row
    EXPECT_EQ(pull()["status"], "conflict");
    EXPECT_EQ(Json::parse(open_conflict()["remote_payload_json"].get<std::string>())["sinkUri"], "/theirs");
    resolve(open_conflict(), "use_remote");
    EXPECT_EQ(row(), R"(/theirs:3:theirs:["t"])");
}

// Merge names the side updated last by the times the two rows hold, whatever their spelling: a
// document written elsewhere may carry a "T", a zone or a fraction. A time that does not read
// leaves the local side as the later one.
TEST_F(WorkspaceSync, MergeComparesUpdateTimesAsTimes) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        // local updated_at, remote updatedAt, name the merge keeps
        {"2026-06-01 12:00:00", "2026-06-01T10:00:00Z", "local"},
        {"2026-06-01 12:00:00", "2026-06-01 13:00:00+05:00", "local"},
        {"2026-06-01 12:00:00", "2026-06-01T12:00:00.5+00:00", "remote"},
        {"2026-06-01 12:00:00", "2026-06-01T07:30:00-05:00", "remote"},
        {"2026-06-01 12:00:00", "yesterday", "local"},
        {"2026-06-01 12:00:00", "", "local"},
    };
    origin();
    dataset("ds", 2, "/lake/a");
    for (const auto& [local_at, remote_at, want] : cases) {
        SCOPED_TRACE(remote_at);
        exec("UPDATE catalog_datasets SET name = 'local', version = 2, sink_uri = '/lake/a'");
        push();
        edit_snapshot([&, remote_at = remote_at](Json& doc) {
            auto& d = doc["datasets"][0];
            d["sinkUri"] = "/lake/remote";
            d["name"] = "remote";
            d["updatedAt"] = remote_at;
        });
        exec(std::string("UPDATE catalog_datasets SET updated_at = '") + local_at + "'");
        ASSERT_EQ(pull()["conflict_count"], 1);
        const Json conflict = ok("list_sync_conflicts", {{"limit", 1}})[0];
        ok("resolve_sync_conflict", {{"input", {{"conflictId", conflict["conflict_id"]}, {"resolution", "merge"}}}});
        EXPECT_EQ(text("SELECT name FROM catalog_datasets"), want);
    }
}

// A newer row from the other side meets a row changed here since the last pull as a conflict, not
// an overwrite: the other side edited more often, so its version passed this side's edit. A row
// left as the last pull wrote it, or edited here to what the other side holds, takes the newer row.
// The edits here fall in the pull's own second, as a quick user's would.
TEST_F(TwoWorkspaces, ANewerRowMeetsARowChangedHereAsAConflict) {
    // As the asset editor saves "as": the stored row with `fields` over it, at the version read.
    const auto edit_asset = [&](const Json& fields) {
        Json a = {{"assetId", "as"}, {"datasetId", "ds"},
                  {"name", text("SELECT name FROM published_assets")},
                  {"sinkUri", text("SELECT sink_uri FROM published_assets")},
                  {"version", count("SELECT version FROM published_assets")}};
        a.update(fields);
        ok("upsert_published_asset", {{"asset", a}});
    };
    const auto asset = [&] { return text("SELECT sink_uri || ':' || version || ':' || name FROM published_assets"); };
    struct Case {
        const char* what;
        bool dataset;             // else the asset
        const char* mine;         // the sink this side's edit writes, or nullptr for no edit
        std::int64_t conflicts;
        std::string row;          // sink:version:name here after the pull
    };
    const Case cases[] = {
        {"dataset edited on both sides", true, "/mine", 1, "/mine:2:d"},
        {"dataset edited there only", true, nullptr, 0, "/t2:3:t2"},
        {"dataset edited to what the other side holds", true, "/t2", 0, "/t2:3:t2"},
        {"asset edited on both sides", false, "/mine", 1, "/mine:2:a"},
        {"asset edited there only", false, nullptr, 0, "/t2:3:t2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& side : {theirs_, mine_}) {
            as(side);
            exec("DELETE FROM catalog_datasets; DELETE FROM sync_conflicts; DELETE FROM sync_base_document");
        }
        as(theirs_);
        put_dataset({{"name", "d"}, {"sinkUri", "/d"}, {"version", 1}});
        ok("upsert_published_asset",
           {{"asset", {{"assetId", "as"}, {"datasetId", "ds"}, {"name", "a"}, {"sinkUri", "/a"}}}});
        push_to(theirs_, mine_);
        ASSERT_EQ(pull()["status"], "synced");
        as(theirs_);
        for (const char* sink : {"/t1", "/t2"}) {
            if (c.dataset)
                edit({{"name", sink + 1}, {"sinkUri", sink}});
            else
                edit_asset({{"name", sink + 1}, {"sinkUri", sink}});
        }
        as(mine_);
        if (c.mine) {
            const Json fields = {{"sinkUri", c.mine}};
            if (c.dataset) {
                Json f = fields;
                if (std::string(c.mine) == "/t2") f["name"] = "t2";
                edit(f);
            } else {
                edit_asset(fields);
            }
        }
        push_to(theirs_, mine_);
        const Json pulled = pull();
        EXPECT_EQ(pulled["conflict_count"], c.conflicts);
        EXPECT_EQ(c.dataset ? row().substr(0, row().rfind(':')) : asset(), c.row);
        if (c.conflicts == 0) continue;
        const Json conflict = open_conflict();
        EXPECT_EQ(conflict["entity_type"], c.dataset ? "dataset" : "asset");
        EXPECT_EQ((std::pair(conflict["local_version"], conflict["remote_version"])), std::pair(Json(2), Json(3)));
        EXPECT_NE(conflict["remote_payload_json"].get<std::string>().find("/t2"), std::string::npos);
        // Kept, the edit is one version past both sides and outlives the same document's next pull.
        resolve(conflict, "keep_mine");
        EXPECT_EQ(pull()["status"], "ahead");
        EXPECT_EQ(c.dataset ? row().substr(0, row().rfind(':')) : asset(), std::string(c.mine) + ":4:" + (c.dataset ? "d" : "a"));
    }
}

}  // namespace
}  // namespace varnoth::testing
