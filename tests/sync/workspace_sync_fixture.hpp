// Sync tests on one knowledge base (WorkspaceSync) and on two whose origins hold each other's
// documents (TwoWorkspaces), through the dispatcher.
#pragma once
#include "sync/sync_fixture.hpp"

#include <functional>
#include <memory>
#include <string>

namespace varnoth::testing {

class WorkspaceSync : public SyncTest {
protected:
    void origin() { ok("upsert_sync_remote_origin", {{"input", {{"originKind", "git"}, {"remoteUrl", "https://git.example/r"}}}}); }
    Json push() { return ok("push_sync_snapshot", {{"input", {{"actor", "ana"}}}}); }
    Json pull() { return ok("pull_sync_snapshot"); }
    void dataset(const std::string& id, int version, const std::string& sink = "/lake/x") {
        ok("upsert_catalog_dataset", {{"dataset", {{"datasetId", id}, {"name", "n"}, {"layer", "bronze"},
                                                   {"sinkUri", sink}, {"version", version}}}});
    }
    // As the Catalog's editor saves dataset `id`: the record it read with the form's fields over it,
    // sent with the version it was read at.
    Json edit(const Json& fields, const std::string& id = "ds") {
        const Json read = ok("get_catalog_dataset_detail", {{"datasetId", id}})["dataset"];
        Json record;
        for (const char* key : {"datasetId", "name", "layer", "sinkUri", "owner", "openTableFormat", "version",
                                "schemaHash", "tagsJson", "catalogUri", "warehouseUri", "lastSnapshotId"})
            record[key] = read[key];
        record.update(fields);
        return ok("upsert_catalog_dataset", {{"dataset", record}});
    }
    std::string text(const std::string& sql) {
        auto conn = kb_->acquire();
        return conn->query_text(sql).value_or("<null>");
    }
    std::int64_t count(const std::string& sql) {
        auto conn = kb_->acquire();
        return conn->query_int(sql).value_or(-1);
    }
    // Rewrites the stored snapshot document and raises the remote version, as another machine's
    // push of it would. The base document goes, as in a knowledge base from before bases were
    // kept: the pull then holds both sides to the version rule alone.
    void edit_snapshot(const std::function<void(Json&)>& change) {
        Json doc = Json::parse(text("SELECT remote_snapshot_json FROM sync_remote_origin"));
        change(doc);
        auto conn = kb_->acquire();
        conn->execute("UPDATE sync_remote_origin SET remote_snapshot_json = ?1, remote_version = remote_version + 1",
                      {doc.dump()});
        conn->exec("DELETE FROM sync_base_document");
    }
    std::string fingerprint() {
        return text("SELECT group_concat(dataset_id || ':' || version || ':' || sink_uri, ',') FROM catalog_datasets") +
               "|" + text("SELECT group_concat(asset_id, ',') FROM published_assets") + "|" +
               text("SELECT count(*) FROM sync_conflicts") + "|" + text("SELECT count(*) FROM pipeline_specs") + "|" +
               text("SELECT count(*) FROM sync_audit_log") + "|" +
               text("SELECT coalesce(last_pull_at, '-') || remote_version FROM sync_remote_origin");
    }
};

// Two knowledge bases whose origins hold each other's documents: a test carries the remote side
// of one origin row (its version and document) into the other, as a transport would.
class TwoWorkspaces : public WorkspaceSync {
protected:
    void SetUp() override {
        WorkspaceSync::SetUp();
        mine_ = kb_;
        theirs_ = std::make_shared<KnowledgeBase>(KnowledgeBase::init(their_dir_ / "knowledge.db"));
        for (const auto& side : {theirs_, mine_}) {
            as(side);
            origin();
        }
    }
    void TearDown() override {
        as(mine_);
        WorkspaceSync::TearDown();
    }
    // The commands and the helpers act on this knowledge base from now on.
    void as(const std::shared_ptr<KnowledgeBase>& side) {
        kb_ = side;
        runtime_->app->knowledge_base->set(side);
    }
    static void write_remote(const std::shared_ptr<KnowledgeBase>& to, std::int64_t version, const std::string& doc) {
        to->acquire()->execute("UPDATE sync_remote_origin SET remote_version = ?1, remote_snapshot_json = ?2",
                               {version, doc});
    }
    // Pushes from `from` and carries the document to `to`; `to` is in the slot afterwards.
    void push_to(const std::shared_ptr<KnowledgeBase>& from, const std::shared_ptr<KnowledgeBase>& to) {
        as(from);
        push();
        const auto version = count("SELECT remote_version FROM sync_remote_origin");
        write_remote(to, version, text("SELECT remote_snapshot_json FROM sync_remote_origin"));
        as(to);
    }
    void put_dataset(const Json& fields) {
        Json d = {{"datasetId", "ds"}, {"layer", "bronze"}};
        d.update(fields);
        ok("upsert_catalog_dataset", {{"dataset", d}});
    }
    // Both sides hold "ds" at version 2 with other sinks, names and tags (and the other side
    // perhaps an asset of it); pulling the other side's document here opens a conflict. Returns
    // the pull's answer, with this side in the slot.
    Json open_conflict_on_ds(bool with_their_asset = false) {
        as(theirs_);
        exec("DELETE FROM catalog_datasets; DELETE FROM sync_conflicts; DELETE FROM sync_base_document");
        put_dataset({{"name", "theirs"}, {"sinkUri", "/theirs"}, {"version", 2}, {"tagsJson", R"(["t"])"}});
        if (with_their_asset)
            ok("upsert_published_asset",
               {{"asset", {{"assetId", "as"}, {"datasetId", "ds"}, {"name", "a"}, {"sinkUri", "/a"}}}});
        as(mine_);
        exec("DELETE FROM catalog_datasets; DELETE FROM sync_conflicts; DELETE FROM sync_base_document");
        put_dataset({{"name", "mine"}, {"sinkUri", "/mine"}, {"version", 2}, {"tagsJson", R"(["a"])"}});
        push_to(theirs_, mine_);
        return pull();
    }
    // Dataset "ds" as sink:version:name:tags, or "<null>" when it is not there.
    std::string row() {
        return text("SELECT sink_uri || ':' || version || ':' || name || ':' || tags_json FROM catalog_datasets "
                    "WHERE dataset_id = 'ds'");
    }
    // The one open conflict, after a pull of a document from the other side.
    Json open_conflict() {
        Json conflicts = ok("list_sync_conflicts", {{"limit", 100}});
        EXPECT_EQ(conflicts.size(), 1u);
        return conflicts.empty() ? Json::object() : conflicts[0];
    }
    // As the page's Keep mine, Use remote and Merge buttons send it.
    Json resolve(const Json& conflict, const std::string& resolution) {
        return ok("resolve_sync_conflict",
                  {{"input", {{"conflictId", conflict["conflict_id"]}, {"resolution", resolution}}}});
    }
    // What a pull may change here: catalogue, specifications, rules, model, conflicts, audit, origin.
    std::string state() {
        return text("SELECT group_concat(dataset_id || ':' || version || ':' || sink_uri, ',') FROM catalog_datasets") +
               "|" + text("SELECT group_concat(pipeline_id || ':' || spec_json, ',') FROM pipeline_specs") + "|" +
               text("SELECT group_concat(rule_id || ':' || rule_json, ',') FROM dq_rules") + "|" +
               text("SELECT payload FROM semantic_model") + "|" + text("SELECT count(*) FROM sync_conflicts") + "|" +
               text("SELECT count(*) FROM sync_audit_log") + "|" +
               text("SELECT coalesce(last_pull_at, '-') || ':' || last_applied_remote_version FROM sync_remote_origin");
    }

    TempDir their_dir_;
    std::shared_ptr<KnowledgeBase> mine_, theirs_;
};

}  // namespace varnoth::testing
