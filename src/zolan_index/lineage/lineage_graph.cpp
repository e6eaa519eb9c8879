/*
 * Builds a directed graph in compressed row form and searches it breadth first. The builder hands
 * out dense ids for names and collects edges; build() groups the edges by source and moves the
 * name tables into the graph. For node u, the slots from offsets_[u] up to but excluding
 * offsets_[u + 1] hold its targets and edge kinds.
 */
#include "zolan_index/lineage/lineage_graph.hpp"

#include <algorithm>
#include <deque>

namespace varnoth::zolan_index::lineage {

std::uint32_t LineageGraphBuilder::intern(std::string_view name) {
    // The candidate id is the current name count, so ids run 0, 1, 2 in order of first sight and
    // double as positions in names_. A known name keeps its old id.
    const auto [it, added] = index_.try_emplace(std::string(name), static_cast<std::uint32_t>(names_.size()));
    if (added) names_.emplace_back(name);
    return it->second;
}

void LineageGraphBuilder::add_edge(std::uint32_t source, std::uint32_t target, EdgeKind kind) {
    edges_.push_back({source, target, kind});
}

LineageGraph LineageGraphBuilder::build() && {
    // Stability keeps edges of one source in insertion order, which decides between equally short
    // paths.
    std::stable_sort(edges_.begin(), edges_.end(), [](const Edge& a, const Edge& b) { return a.source < b.source; });
    LineageGraph g;
    const std::size_t n = names_.size();
    g.offsets_.assign(n + 1, 0);
    for (const auto& e : edges_)
        if (e.source < n) ++g.offsets_[e.source + 1];
    // Running sums turn counts into start positions: sources 0, 0, 2 among three nodes give 0, 2,
    // 0, 1 and then 0, 2, 2, 3, so node 1 has an empty range.
    for (std::size_t i = 1; i <= n; ++i) g.offsets_[i] += g.offsets_[i - 1];
    for (const auto& e : edges_) {
        if (e.source >= n) continue;  // never produced by intern
        g.targets_.push_back(e.target);
        g.edge_kinds_.push_back(e.kind);
    }
    g.names_ = std::move(names_);
    g.index_ = std::move(index_);
    return g;
}

std::optional<std::uint32_t> LineageGraph::id_for(std::string_view name) const {
    const auto it = index_.find(std::string(name));
    if (it == index_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::vector<PathStep>> LineageGraph::shortest_path(std::uint32_t from, std::uint32_t to,
                                                                 std::optional<std::size_t> max_hops) const {
    if (from == to) return std::vector<PathStep>{};
    const std::size_t n = names_.size();
    if (from >= n || to >= n) return std::nullopt;
    std::unordered_map<std::uint32_t, std::size_t> depth{{from, 0}};
    std::unordered_map<std::uint32_t, std::pair<std::uint32_t, EdgeKind>> parent;
    std::deque<std::uint32_t> queue{from};
    while (!queue.empty()) {
        const std::uint32_t u = queue.front();
        queue.pop_front();
        const std::size_t d = depth[u];
        // A node already at the limit is not expanded. With a limit of 1 the start is expanded at
        // depth 0, but its neighbours are not.
        if (max_hops && d >= *max_hops) continue;
        for (std::uint32_t i = offsets_[u]; i < offsets_[u + 1]; ++i) {
            const std::uint32_t v = targets_[i];
            // depth doubles as the visited set. Marking on discovery keeps the first, shortest
            // route to v and stops cycles.
            if (depth.contains(v)) continue;
            parent[v] = {u, edge_kinds_[i]};
            depth[v] = d + 1;
            if (v != to) {
                queue.push_back(v);
                continue;
            }
            std::vector<PathStep> path;
            // Follows the parent links back from the target, so the steps come out last first and
            // need reversing.
            for (std::uint32_t cur = to; cur != from;) {
                const auto [p, k] = parent.at(cur);
                path.push_back({p, cur, k});
                cur = p;
            }
            std::reverse(path.begin(), path.end());
            return path;
        }
    }
    return std::nullopt;
}

}  // namespace varnoth::zolan_index::lineage
