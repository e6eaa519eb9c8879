// Index rebuilds: the failing embedder's counts through the dispatcher, batches of 64 through a
// test embedder, freshness on the second run, tags from the catalog.
#include "index_glue/materialize.hpp"
#include "index_glue/sqlite_store.hpp"
#include "memory/catalog_store.hpp"
#include "support/kb_command_test.hpp"
#include "zolan_index/embed/embedder.hpp"
#include "zolan_index/error.hpp"
#include "zolan_index/store/catalog_bridge.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace varnoth::testing {
namespace {

namespace embed = zolan_index::embed;

// Returns a fixed vector for each text and notes the size of each request, so a test sees how
// documents were split into batches. The vectors have two components to agree with the
// descriptor's dimension.
class CountingEmbedder final : public embed::Embedder {
public:
    const embed::EmbedderDescriptor& descriptor() const override { return descriptor_; }
    std::vector<embed::Vector> embed_batch(std::span<const std::string> texts) const override {
        batches.push_back(texts.size());
        // With short_by_one set there must be at least one text, because the size is unsigned and
        // 0 - 1 would wrap round.
        return std::vector<embed::Vector>(texts.size() - (short_by_one ? 1 : 0), embed::Vector{1.0f, 0.0f});
    }
    // Mutable because embed_batch is const, and without a lock, so an embedder belongs to one
    // rebuild at a time.
    mutable std::vector<std::size_t> batches;
    bool short_by_one = false;

private:
    embed::EmbedderDescriptor descriptor_{"test", "1", 2};
};

// Waits inside its first request (up to 300 ms) for another rebuild to arrive, and records how
// many requests were ever inside at once.
class OverlapEmbedder final : public embed::Embedder {
public:
    const embed::EmbedderDescriptor& descriptor() const override { return descriptor_; }
    std::vector<embed::Vector> embed_batch(std::span<const std::string> texts) const override {
        std::unique_lock lock(mutex_);
        most_inside = std::max(most_inside, ++inside_);
        arrived_.notify_all();
        // Waiting releases the mutex, which is what lets a second call enter and raise the count.
        // When rebuilds take turns nobody arrives, so the wait runs its full time and the count
        // stays at 1.
        arrived_.wait_for(lock, std::chrono::milliseconds(300), [&] { return inside_ > 1; });
        --inside_;
        return std::vector<embed::Vector>(texts.size(), embed::Vector{1.0f, 0.0f});
    }
    mutable int most_inside = 0;

private:
    embed::EmbedderDescriptor descriptor_{"test", "1", 2};
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    mutable int inside_ = 0;
};

class Materialize : public KbCommandTest {
protected:
    // Creates d0, d1 and so on with the names t0, t1; every dataset gets the same tags.
    void datasets(int n, const std::string& tags_json = "[]") {
        for (int i = 0; i < n; ++i) {
            memory::CatalogDatasetInput in;
            in.dataset_id = "d" + std::to_string(i);
            in.name = "t" + std::to_string(i);
            in.layer = "bronze";
            in.tags_json = tags_json;
            memory::upsert_catalog_dataset(*kb_, in);
        }
    }
};

TEST(MaterializeParts, TagsAndText) {
    // The layer tag comes first; the others are trimmed, and the empty string and the number are
    // dropped.
    EXPECT_EQ(derive_dataset_tags("silver", R"([" finance ", "", 3, "pii"])"),
              (std::vector<std::string>{"layer:silver", "finance", "pii"}));
    // An empty layer adds no tag, and text that is not JSON gives no tags instead of an error.
    EXPECT_EQ(derive_dataset_tags("", "not json"), std::vector<std::string>{});
    EXPECT_EQ(zolan_index::store::format_dataset_text({"d", "orders", "bronze", "/data/lake/orders"}),
              "dataset orders (layer: bronze) \u2014 at /data/lake/orders");
}

TEST_F(Materialize, FailingEmbedderWritesEveryDocumentWithoutVectors) {
    datasets(3, R"(["finance"])");
    // The manifest body has spaces round it that must be gone from the document text checked
    // below. The "view" row has a kind the rebuild does not take, so one semantic item is seen,
    // not two.
    kb_->acquire()->execute(
        "INSERT INTO semantic_layer_manifest VALUES ('w', 'metric', 'revenue', 'p', x'00', ' {} ', 1), "
        "('w', 'view', 'skipped', 'p', x'00', '{}', 1)");
    // The second run repeats the first exactly: a document without a vector is never fresh, so the
    // three datasets and one metric are tried and written again.
    for (int run = 0; run < 2; ++run) {
        const Json report = ok("rebuild_workspace_index", {{"workspaceId", "w"}, {"profileKey", "ignored"}});
        EXPECT_EQ(report["datasets_seen"], 3);
        EXPECT_EQ(report["semantic_items_seen"], 1);
        EXPECT_EQ(report["docs_upserted"], 4);
        EXPECT_EQ(report["embed_failures"], 4);
        EXPECT_EQ(report["docs_embedded"], 0);
        EXPECT_EQ(report["already_fresh"], 0);
    }
    // Still four rows after two runs, so the second replaced the first.
    EXPECT_EQ(count("SELECT COUNT(*) FROM zolan_index_docs WHERE workspace_id = 'w' AND embedding IS NULL"), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM zolan_index_docs WHERE text = 'metric revenue \u2014 {}'"), 1);
    // Three datasets with two tags each make six.
    EXPECT_EQ(count("SELECT COUNT(*) FROM zolan_index_doc_tags WHERE tag IN ('layer:bronze', 'finance')"), 6);

    kb_->acquire()->execute("INSERT INTO schema_meta (key, value) VALUES ('index.active_embedding_model', 'x')");
    EXPECT_EQ(error("rebuild_workspace_index", {{"workspaceId", "w"}}), "unknown embedding model id: x");
}

TEST_F(Materialize, BatchesOf64AndFreshOnTheSecondRun) {
    datasets(130);
    const SqliteStore store(kb_);
    CountingEmbedder embedder;
    const auto first = materialize_workspace_index(store, embedder, *kb_, "w", 5);
    // 130 documents split into two full batches and a rest of 2.
    EXPECT_EQ(embedder.batches, (std::vector<std::size_t>{64, 64, 2}));
    EXPECT_EQ(first.docs_embedded, 130u);
    EXPECT_EQ(first.docs_upserted, 130u);
    const auto second = materialize_workspace_index(store, embedder, *kb_, "w", 6);
    // Hashes are unchanged and vectors are stored, so nothing is stale and the embedder is not
    // called again: the batch list keeps its three entries.
    EXPECT_EQ(second.already_fresh, 130u);
    EXPECT_EQ(second.docs_upserted, 0u);
    EXPECT_EQ(embedder.batches.size(), 3u);

    CountingEmbedder mismatched;
    mismatched.short_by_one = true;
    // The same datasets have no documents in workspace "v" yet, so all 130 are embedded anew. Each
    // batch comes back one vector short, and since vectors can't be matched to texts, every text
    // in it counts as failed. An embedder that fails outright differs: its documents are written
    // without vectors.
    const auto third = materialize_workspace_index(store, mismatched, *kb_, "v", 7);
    EXPECT_EQ(third.embed_failures, 130u);
    EXPECT_EQ(third.docs_upserted, 0u);  // mismatched batches are not written
    EXPECT_EQ(store.count("v"), 0u);
}

TEST_F(Materialize, TwoRebuildsNeverOverlap) {
    datasets(1);
    const SqliteStore store(kb_);
    OverlapEmbedder embedder;
    // The two rebuilds are for different workspaces, so this shows that they take turns across
    // workspaces and not just within one.
    std::thread other([&] { materialize_workspace_index(store, embedder, *kb_, "w", 5); });
    materialize_workspace_index(store, embedder, *kb_, "v", 5);
    // Joining first makes sure both rebuilds are finished before the result is read.
    other.join();
    EXPECT_EQ(embedder.most_inside, 1);
}

TEST_F(Materialize, RefusedUpsertsAreNotCounted) {
    datasets(2);
    // The trigger refuses every insert. The rebuild still returns a report instead of throwing,
    // and the two counters part: both texts were embedded, but no document was written.
    kb_->acquire()->exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON zolan_index_docs BEGIN SELECT RAISE(ABORT, 'refused'); END");
    CountingEmbedder embedder;
    const auto report = materialize_workspace_index(SqliteStore(kb_), embedder, *kb_, "w", 1);
    EXPECT_EQ(report.docs_embedded, 2u);
    EXPECT_EQ(report.docs_upserted, 0u);
}

}  // namespace
}  // namespace varnoth::testing
