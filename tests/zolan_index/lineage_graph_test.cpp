// Shortest paths: first discovery wins, hop limits, cycles.
#include "zolan_index/lineage/lineage_graph.hpp"

#include <gtest/gtest.h>

namespace varnoth::zolan_index::lineage {
namespace {

constexpr auto kFk = EdgeKind::SoftFk;

TEST(LineageGraph, ShortestPathsAndLimits) {
    LineageGraphBuilder b;
    // Interning a known name returns its existing id, and names differ by letter case.
    const auto a = b.intern("a"), bb = b.intern("b"), c = b.intern("c"), d = b.intern("d");
    EXPECT_EQ(b.intern("a"), a);
    EXPECT_NE(b.intern("A"), a);
    // No edge touches this node; interning alone puts it in the graph.
    const auto e = b.intern("e");
    b.add_edge(a, bb, kFk);
    b.add_edge(a, c, kFk);
    b.add_edge(c, d, kFk);  // added before b->d, but b is discovered first
    b.add_edge(bb, d, EdgeKind::Reserved0);
    b.add_edge(bb, d, EdgeKind::Reserved0);  // a duplicate changes nothing
    b.add_edge(d, a, kFk);                   // a cycle
    const LineageGraph g = std::move(b).build();

    // Breadth-first search from a finds b, then c. Expanding b first reaches d, so the path runs
    // through b although the edge from c was added earlier.
    EXPECT_EQ(g.shortest_path(a, d), (std::vector<PathStep>{{a, bb, kFk}, {bb, d, EdgeKind::Reserved0}}));
    EXPECT_EQ(g.shortest_path(a, d, 1), std::nullopt);
    EXPECT_EQ(g.shortest_path(a, d, 2)->size(), 2u);
    // Edges are directed, so d reaches c only by going round the cycle through a.
    EXPECT_EQ(g.shortest_path(d, c), (std::vector<PathStep>{{d, a, kFk}, {a, c, kFk}}));
    EXPECT_EQ(g.shortest_path(a, e), std::nullopt);  // in the graph, unreachable
    EXPECT_EQ(g.shortest_path(a, 99), std::nullopt);
    // Equal ends give an empty path before the hop limit or even the id's existence matters; an
    // empty path is a success, nullopt is not.
    EXPECT_EQ(g.shortest_path(99, 99), std::vector<PathStep>{});
    EXPECT_EQ(g.shortest_path(a, a, 0), std::vector<PathStep>{});
    EXPECT_EQ(g.shortest_path(a, bb, 0), std::nullopt);
    EXPECT_EQ(g.id_for("c"), c);
    EXPECT_EQ(g.id_for("C"), std::nullopt);
}

TEST(LineageGraph, ChainHopLimitAndEdgelessGraph) {
    LineageGraphBuilder b;
    for (const char* n : {"a", "b", "c", "d"}) b.intern(n);
    // Ids count up from 0 in interning order, which lets the loop link 0→1→2→3 by number.
    for (std::uint32_t i = 0; i < 3; ++i) b.add_edge(i, i + 1, kFk);
    const auto g = std::move(b).build();
    // The chain needs three hops, and the limit is inclusive: 2 fails and 3 succeeds.
    EXPECT_EQ(g.shortest_path(0, 3, 2), std::nullopt);
    EXPECT_EQ(g.shortest_path(0, 3, 3)->size(), 3u);

    LineageGraphBuilder empty;
    empty.intern("x");
    empty.intern("y");
    const auto e = std::move(empty).build();
    // There is one more offset than there are nodes, so two nodes give three, all zero without
    // edges.
    EXPECT_EQ(e.offsets(), (std::vector<std::uint32_t>{0, 0, 0}));
    EXPECT_EQ(e.shortest_path(0, 1), std::nullopt);
}

}  // namespace
}  // namespace varnoth::zolan_index::lineage
