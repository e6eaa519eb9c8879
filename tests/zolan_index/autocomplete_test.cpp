// Identifier completion: key order, folding, limits, and the command over the catalog, a fake
// engine and the manifest.
#include "memory/catalog_store.hpp"
#include "sessions/fake_engine.hpp"
#include "zolan_index/engine_fixture.hpp"
#include "zolan_index/fst_index/identifier_index.hpp"

namespace varnoth::testing {
namespace {

namespace fi = zolan_index::fst_index;

// Flattens each suggestion to its value, or value@parent for a column, so that one comparison
// checks content and order together. The kind is lost here, which is why the tests check it
// separately.
std::vector<std::string> values(const std::vector<fi::Suggestion>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.value + (s.parent_table ? "@" + *s.parent_table : ""));
    return out;
}

TEST(IdentifierIndex, OrderFoldingAndDrops) {
    // The additions are deliberately out of order, so the sorted result below can only come from
    // the index.
    fi::IdentifierIndexBuilder b;
    b.add("orders", fi::SuggestionKind::table);
    b.add("orders", fi::SuggestionKind::table);  // duplicate: once
    b.add("Orders_Archive", fi::SuggestionKind::table);
    b.add("order_id", fi::SuggestionKind::column, std::string("sales"));
    b.add("order_id", fi::SuggestionKind::column, std::string("billing"));
    b.add("order", fi::SuggestionKind::metric);
    b.add("order", fi::SuggestionKind::dimension);
    // A hex escape takes every hex digit after it. It ends at 1F here only because 'n' is not one,
    // nor is the 'p' of the parent below. The separator makes the index drop the entry, whether it
    // sits in the name or in the parent.
    b.add("bad\x1Fname", fi::SuggestionKind::table);
    b.add("ok", fi::SuggestionKind::column, std::string("bad\x1Fparent"));
    b.add("", fi::SuggestionKind::table);
    b.add("Ärger", fi::SuggestionKind::entity);
    b.add("col", fi::SuggestionKind::column, std::string(""));  // empty parent reads back absent
    // Building consumes the builder, hence the move.
    const auto index = std::move(b).build();
    // The prefix folds like the keys, while values come back in their original case. Ties on the
    // folded name go by kind, then parent, so billing precedes sales.
    EXPECT_EQ(values(index.prefix_search("ORD", 20)),
              (std::vector<std::string>{"order", "order", "order_id@billing", "order_id@sales", "orders",
                                        "Orders_Archive"}));
    EXPECT_EQ(index.prefix_search("order", 2)[0].kind, fi::SuggestionKind::dimension);  // d before m
    EXPECT_EQ(index.prefix_search("ord", 0).size(), 0u);
    EXPECT_TRUE(index.prefix_search("bad", 5).empty());
    EXPECT_TRUE(index.prefix_search("ok", 5).empty());
    EXPECT_TRUE(index.prefix_search("ärger", 5).empty());  // only A-Z fold
    EXPECT_EQ(index.prefix_search("Ärger", 5).size(), 1u);
    EXPECT_EQ(index.prefix_search("col", 5)[0].to_json().dump(), R"({"value":"col","kind":"column"})");
}

class Autocomplete : public CatalogEngineTest {};

TEST_F(Autocomplete, CommandMergesSourcesAndCapsTheLimit) {
    dataset("d1", "Orders");
    dataset("d2", "Orders");
    // Names run from x1000 to x1249, and 250 matches are enough to show the cap of 200 cutting a
    // request for 500.
    for (int i = 0; i < 250; ++i) dataset("x" + std::to_string(i), "x" + std::to_string(1000 + i));
    // Only the first row may appear: the second has a kind that completion leaves out of the
    // manifest, and the third belongs to another workspace.
    kb_->acquire()->execute(
        "INSERT INTO semantic_layer_manifest VALUES ('w', 'metric', 'orders_total', 'p', x'00', '{}', 1), "
        "('w', 'table', 'ord_ignored', 'p', x'00', '{}', 1), ('v', 'entity', 'ord_other_ws', 'p', x'00', '{}', 1)");
    // Without an engine the catalog and manifest still answer.
    EXPECT_EQ(ok("autocomplete_identifiers", {{"workspaceId", "w"}, {"prefix", "ord"}}).dump(),
              R"([{"value":"Orders","kind":"table"},{"value":"orders_total","kind":"metric"}])");

    runtime_->app->active_engine->set(std::make_shared<FakeEngine>("fake", nullptr, [] {
        return SchemaInfo{{TableInfo{"sales", {ColumnInfo{"orders", "INT", true, {}, {}}}}}, {}};
    }));
    const Json both = ok("autocomplete_identifiers", {{"workspaceId", "w"}, {"prefix", "ORD"}});
    // "orders" and "Orders" fold to the same key, so the kind decides and column comes before
    // table.
    EXPECT_EQ(both[0].dump(), R"({"value":"orders","kind":"column","parent_table":"sales"})");
    EXPECT_EQ(both[1].dump(), R"({"value":"Orders","kind":"table"})");

    // A schema call that throws must not fail the command; the catalog names still arrive. The
    // three calls below cover the default limit of 20, the cap of 200 and an explicit zero.
    runtime_->app->active_engine->set(std::make_shared<FakeEngine>("fake", nullptr, []() -> SchemaInfo {
        throw Error("schema unavailable");
    }));
    EXPECT_EQ(ok("autocomplete_identifiers", {{"workspaceId", "w"}, {"prefix", "x"}}).size(), 20u);
    EXPECT_EQ(ok("autocomplete_identifiers", {{"workspaceId", "w"}, {"prefix", "x"}, {"limit", 500}}).size(), 200u);
    EXPECT_EQ(ok("autocomplete_identifiers", {{"workspaceId", "w"}, {"prefix", ""}, {"limit", 0}}).dump(), "[]");

    // Unlike a missing engine, a missing knowledge base is an error. This comes last because the
    // steps above need it.
    runtime_->app->knowledge_base->set(nullptr);
    EXPECT_EQ(error("autocomplete_identifiers", {{"workspaceId", "w"}, {"prefix", "x"}}),
              "Knowledge base not initialized");
}

}  // namespace
}  // namespace varnoth::testing
