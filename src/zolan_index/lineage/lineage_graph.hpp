// A directed graph over interned names, frozen into flat adjacency arrays, answering shortest
// paths by breadth-first search (first discovery wins, so ties go to the edge added first).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varnoth::zolan_index::lineage {

// The graph stores and returns it but never looks at it.
enum class EdgeKind : std::uint8_t { Reserved0, Reserved1, SoftFk, Reserved3, Reserved4, Reserved5, Reserved6, Reserved7 };

struct PathStep {
    std::uint32_t source;
    std::uint32_t target;
    EdgeKind kind;
    bool operator==(const PathStep&) const = default;
};

class LineageGraph;

class LineageGraphBuilder {
public:
    // Exact bytes: callers fold case first if they want to.
    std::uint32_t intern(std::string_view name);
    // No de-duplication; an undirected relation is two edges.
    void add_edge(std::uint32_t source, std::uint32_t target, EdgeKind kind);
    LineageGraph build() &&;

private:
    struct Edge {
        std::uint32_t source;
        std::uint32_t target;
        EdgeKind kind;
    };
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::uint32_t> index_;
    std::vector<Edge> edges_;
};

class LineageGraph {
public:
    std::optional<std::uint32_t> id_for(std::string_view name) const;
    // Empty when from == to; nullopt when there is no path within the hop limit.
    std::optional<std::vector<PathStep>> shortest_path(std::uint32_t from, std::uint32_t to,
                                                       std::optional<std::size_t> max_hops = std::nullopt) const;
    const std::vector<std::string>& names() const { return names_; }
    const std::vector<std::uint32_t>& offsets() const { return offsets_; }

private:
    friend class LineageGraphBuilder;
    std::vector<std::string> names_;
    std::vector<std::uint32_t> offsets_;
    std::vector<std::uint32_t> targets_;
    std::vector<EdgeKind> edge_kinds_;
    std::unordered_map<std::string, std::uint32_t> index_;
};

}  // namespace varnoth::zolan_index::lineage
