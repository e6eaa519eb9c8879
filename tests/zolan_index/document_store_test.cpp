// The document store on a real knowledge base: upserts, staleness, tags, search with kind and
// tag filters, ids that cannot collide across workspaces.
#include "index_glue/sqlite_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/temp_dir.hpp"
#include "zolan_index/error.hpp"
#include "zolan_index/store/tag_bitmaps.hpp"

#include <gtest/gtest.h>

namespace varnoth {
namespace {

namespace zs = zolan_index::store;
using zolan_index::Hash;

// Runs each case against a real SQLite file. Member order matters: sqlite_ uses kb_, whose file
// lies in dir_, and destruction runs in reverse, so the directory goes last.
class DocumentStore : public ::testing::Test {
protected:
    // Text and source hash both derive from ref, so two documents with the same ref have equal
    // hashes in any workspace, and a test makes one stale just by giving another hash.
    zs::Doc doc(const std::string& ws, const std::string& ref, std::optional<std::vector<float>> v,
                zs::DocKind kind = zs::DocKind::dataset) {
        zs::Doc d;
        d.kind = kind;
        d.workspace_id = ws;
        d.ref_name = ref;
        d.id = zs::Doc::make_id(kind, ws, ref);
        d.text = ref;
        d.embedding = std::move(v);
        d.source_hash = Hash::of(ref);
        d.updated_at = 7;
        return d;
    }
    // Returns the reference names of the hits in rank order, not their full ids, to keep
    // expectations short.
    std::vector<std::string> ids(const zs::SearchQuery& q) {
        std::vector<std::string> out;
        for (const auto& h : store_.search(q)) out.push_back(h.ref_name);
        return out;
    }
    testing::TempDir dir_;
    std::shared_ptr<KnowledgeBase> kb_ = std::make_shared<KnowledgeBase>(KnowledgeBase::init(dir_ / "kb.db"));
    SqliteStore sqlite_{kb_};
    const zs::Store& store_ = sqlite_;  // every case goes through the index's interface
};

TEST_F(DocumentStore, IdsEscapeTheWorkspaceSoPairsNeverCollide) {
    EXPECT_EQ(zs::Doc::make_id(zs::DocKind::dataset, "ws_default", "sales.orders"), "dataset:ws_default:sales.orders");
    // Joined without escaping, both pairs would give dataset:a:b:c.
    EXPECT_NE(zs::Doc::make_id(zs::DocKind::dataset, "a:b", "c"), zs::Doc::make_id(zs::DocKind::dataset, "a", "b:c"));
    // Escaping the colon alone is not enough: "a:" would become "a%3A" and meet a workspace really
    // named that, so the percent sign has to be escaped too.
    EXPECT_NE(zs::Doc::make_id(zs::DocKind::dataset, "a%3A", "c"), zs::Doc::make_id(zs::DocKind::dataset, "a:", "c"));
    EXPECT_EQ(store_.kind(), "sqlite");
    // Both go in as one batch; a shared id would leave one row, and one of the two counts below
    // would be 0.
    store_.upsert({doc("a:b", "c", std::nullopt), doc("a", "b:c", std::nullopt)});
    EXPECT_EQ(store_.count("a:b"), 1u);
    EXPECT_EQ(store_.count("a"), 1u);
}

TEST_F(DocumentStore, UpsertGetStaleAndRollback) {
    // An empty batch is accepted and does nothing.
    store_.upsert({});
    auto fresh = doc("w", "fresh", std::vector<float>{1, 2});
    auto empty_vec = doc("w", "empty", std::vector<float>{});
    auto unembedded = doc("w", "none", std::nullopt);
    store_.upsert({fresh, empty_vec, unembedded});
    EXPECT_EQ(store_.get(fresh.id)->embedding, (std::vector<float>{1, 2}));
    EXPECT_EQ(store_.get(empty_vec.id)->embedding, std::nullopt);  // zero-length blob reads back as none
    EXPECT_EQ(store_.get("nope"), std::nullopt);

    // The id "other" has no stored document and is not reported: the list holds stored documents,
    // not ids still to be created. The zero-length vector is not reported either, although it
    // reads back as none, so only a document stored with no vector at all counts as lacking one.
    std::map<std::string, Hash> current{{fresh.id, fresh.source_hash}, {empty_vec.id, empty_vec.source_hash},
                                        {unembedded.id, unembedded.source_hash}, {"other", Hash{}}};
    auto stale = store_.list_stale("w", current);
    ASSERT_EQ(stale.size(), 1u);  // only the one without a vector
    EXPECT_EQ(stale[0].ref_name, "none");
    current[fresh.id] = Hash::of("changed");
    // The changed hash adds "fresh" to "none", which is still without a vector.
    EXPECT_EQ(store_.list_stale("w", current).size(), 2u);
    // Stored documents that the caller's map does not mention are not stale, so an empty map gives
    // an empty list.
    EXPECT_TRUE(store_.list_stale("w", {}).empty());

    // A short stored hash compares zero-padded.
    kb_->acquire()->execute("UPDATE zolan_index_docs SET source_hash = x'01' WHERE id = ?1", {fresh.id});
    // First byte 1 and the rest zero, which is what the one-byte blob x'01' must equal once it is
    // filled up at the end.
    Hash one;
    one.bytes[0] = 1;
    EXPECT_TRUE(store_.list_stale("w", {{fresh.id, one}}).empty());

    fresh.text = "replaced";
    fresh.workspace_id = "w";
    // The trigger refuses just the row named "bad". "fresh" stands before it in the batch with new
    // text, so a store that kept the rows ahead of the failure would show "replaced" at the end.
    kb_->acquire()->exec(
        "CREATE TRIGGER no_bad BEFORE INSERT ON zolan_index_docs WHEN NEW.ref_name = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    try {
        store_.upsert({fresh, doc("w", "bad", std::nullopt)});
        ADD_FAILURE();
    } catch (const zolan_index::IndexError& e) {
        EXPECT_EQ(std::string(e.what()), "canonical serialization failed: sqlite store error: refused");
    }
    EXPECT_EQ(store_.get(fresh.id)->text, "fresh");  // the whole batch rolled back
}

TEST_F(DocumentStore, TagsAndBitmaps) {
    // The repeated tag is stored once: two rows for d1 and one for d2 make the three counted
    // below, and workspace x adds none.
    store_.set_doc_tags("w", "d1", {"a", "a", "b"});
    store_.set_doc_tags("w", "d2", {"a"});
    store_.set_doc_tags("x", "d1", {"a"});
    EXPECT_EQ(store_.list_doc_tags("w").size(), 3u);
    const auto bitmaps = zs::TagBitmaps::from_rows({{"d1", "a"}, {"d2", "a"}, {"d1", "b"}, {"d1", "b"}});
    EXPECT_EQ(bitmaps.doc_ids_in(*bitmaps.intersect({"a", "b"})), std::vector<std::string>{"d1"});
    EXPECT_EQ(bitmaps.doc_ids_in(*bitmaps.intersect({"a"})), (std::vector<std::string>{"d1", "d2"}));
    // Tags are case-sensitive, and one tag that no document has empties the whole intersection.
    EXPECT_TRUE(bitmaps.doc_ids_in(*bitmaps.intersect({"a", "A"})).empty());
    // No tags gives no bitmap at all, meaning no filter, while an unknown tag gives an empty
    // bitmap, meaning no match. Callers must keep the two apart, or an unfiltered search would
    // find nothing.
    EXPECT_FALSE(bitmaps.intersect({}).has_value());
    EXPECT_TRUE(zs::TagBitmaps::from_rows({}).intersect({"a"})->isEmpty());

    // Setting tags replaces the earlier set, so an empty list clears d1 and leaves the single row
    // of d2.
    store_.set_doc_tags("w", "d1", {});
    EXPECT_EQ(store_.list_doc_tags("w").size(), 1u);
    store_.delete_workspace("w");
    EXPECT_TRUE(store_.list_doc_tags("w").empty());
    EXPECT_EQ(store_.list_doc_tags("x").size(), 1u);
}

TEST_F(DocumentStore, Search) {
    store_.upsert({doc("w", "same", std::vector<float>{1, 0}), doc("w", "half", std::vector<float>{1, 1}),
                   doc("w", "against", std::vector<float>{-1, 0}), doc("w", "zero", std::vector<float>{0, 0}),
                   doc("w", "wide", std::vector<float>{1, 0, 0}), doc("w", "none", std::nullopt),
                   doc("w", "metric", std::vector<float>{0, 1}, zs::DocKind::metric),
                   doc("other", "elsewhere", std::vector<float>{1, 0})});
    // Three bytes cannot hold a four-byte float, so this row is left out. Of the seven documents
    // in "w", the one without a vector drops out as well, which leaves the five hits expected
    // below.
    kb_->acquire()->execute("UPDATE zolan_index_docs SET embedding = x'010203' WHERE ref_name = 'zero'");  // ragged
    zs::SearchQuery q{"w", std::vector<float>{1, 0}, std::nullopt, 10, std::nullopt};
    const auto hits = store_.search(q);
    ASSERT_EQ(hits.size(), 5u);
    EXPECT_EQ(hits[0].ref_name, "same");
    EXPECT_NEAR(hits[0].score, 1.0f, 1e-6);
    EXPECT_EQ(hits[1].ref_name, "half");
    // The cosine of (1,1) and (1,0) is 1/√2, about 0.7071; length does not count, only direction.
    EXPECT_NEAR(hits[1].score, 0.70710677f, 1e-6);
    // Zero scores keep the row order: against (negative), wide (other dimension), metric (orthogonal).
    EXPECT_EQ(hits[2].score, 0.0f);
    // Hits come in descending order, so zeros at positions 2 and 4 settle position 3 too. The
    // opposite vector has a cosine of -1 and is raised to 0, not dropped.
    EXPECT_EQ(hits[4].score, 0.0f);

    q.k = 1;
    EXPECT_EQ(ids(q), std::vector<std::string>{"same"});
    q.k = 0;
    EXPECT_TRUE(ids(q).empty());
    q.k = 10;
    q.kinds = std::vector<zs::DocKind>{zs::DocKind::metric};
    EXPECT_EQ(ids(q), std::vector<std::string>{"metric"});
    q.kinds = std::vector<zs::DocKind>{zs::DocKind::entity};
    EXPECT_TRUE(ids(q).empty());
    // An empty list of kinds means no filter, unlike a list whose kinds match nothing.
    q.kinds = std::vector<zs::DocKind>{};
    EXPECT_EQ(ids(q).size(), 5u);

    // Tags are attached to the document id, so the id has to be built here; the bare reference
    // name would not match.
    store_.set_doc_tags("w", zs::Doc::make_id(zs::DocKind::dataset, "w", "half"), {"a", "b"});
    store_.set_doc_tags("w", zs::Doc::make_id(zs::DocKind::dataset, "w", "same"), {"a"});
    // A document needs every tag listed: "same" has only "a" and falls out, although it scores
    // higher.
    q.tags = std::vector<std::string>{"a", "b"};
    EXPECT_EQ(ids(q), std::vector<std::string>{"half"});
    q.tags = std::vector<std::string>{"a", "missing"};
    EXPECT_TRUE(ids(q).empty());
    // The empty tag list lifts the tag filter, so the missing vector alone explains the empty
    // result. An absent vector means no search, while the empty vector below is still a search
    // that matches no dimension.
    q.tags = std::vector<std::string>{};
    q.vector = std::nullopt;
    EXPECT_TRUE(ids(q).empty());
    q.vector = std::vector<float>{};
    EXPECT_EQ(ids(q).size(), 5u);  // every document scores 0, in row order
}

}  // namespace
}  // namespace varnoth
