/*
 * Checks a pipeline graph for unknown edge ends, cycles and excessive depth, and collects the
 * findings in one report. validate_pipeline_dag normalizes the text and passes the ids, edges and
 * depth limit to validate_dag, which builds a DagGraph and walks it. The cycle check has to come
 * before the depth measurement, which ends only on an acyclic graph. Parallel levels are computed
 * last, and only for a graph without errors.
 */
#include "pipeline/dag.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

#include "pipeline/schedule.hpp"
#include "pipeline/spec_config.hpp"

namespace varnoth::pipeline {
namespace {

void add_node(DagGraph& graph, const std::string& id) {
    // A repeated id is ignored, and `order` keeps first appearances so that walks are repeatable.
    // The two bare lookups below create empty entries; without them adjacency.at() would throw for
    // a node that has no outgoing edge.
    if (!graph.nodes.insert(id).second) return;
    graph.order.push_back(id);
    graph.adjacency[id];
    graph.in_degree[id];
}

enum class Mark { Unvisited, Visiting, Done };

// Depth-first with an explicit stack: any size of graph, no recursion limit.
bool has_cycle(const DagGraph& graph) {
    // Visiting means the node is on the current path, Done that everything below it has been
    // explored. For a → b → a, the walk meets a again while it is Visiting, which is a cycle. In a
    // diamond the shared node is Done at the second visit and is passed over.
    std::unordered_map<std::string, Mark> marks;
    for (const auto& root : graph.order) {
        if (marks[root] != Mark::Unvisited) continue;
        std::vector<std::pair<const std::string*, size_t>> stack{{&root, 0}};
        marks[root] = Mark::Visiting;
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            const auto& successors = graph.adjacency.at(*node);
            if (next == successors.size()) {
                marks[*node] = Mark::Done;
                stack.pop_back();
                continue;
            }
            // `next` has to advance before the push: emplace_back may move the stack's storage and
            // leave `node` and `next` dangling. The stacked pointers refer to strings inside the
            // unmodified graph and stay valid.
            const std::string& successor = successors[next++];
            Mark& mark = marks[successor];
            if (mark == Mark::Visiting) return true;
            if (mark == Mark::Done) continue;
            mark = Mark::Visiting;
            stack.emplace_back(&successor, 0);
        }
    }
    return false;
}

// The number of nodes on the longest path of an acyclic graph, each node expanded once.
uint64_t longest_path_depth(const DagGraph& graph) {
    std::unordered_map<std::string, uint64_t> depth;
    uint64_t deepest = 0;
    for (const auto& root : graph.order) {
        if (depth.count(root)) continue;
        std::vector<std::pair<const std::string*, size_t>> stack{{&root, 0}};
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            const auto& successors = graph.adjacency.at(*node);
            if (next < successors.size()) {
                const std::string& successor = successors[next++];
                if (!depth.count(successor)) stack.emplace_back(&successor, 0);
                continue;
            }
            // Reached once every successor has its depth, so the lookups find finished values.
            // With a → b → c and a → c, c gets 1, b gets 2 and a gets 3. On a cycle this point
            // would never be reached and the stack would keep growing.
            uint64_t below = 0;
            for (const auto& s : successors) below = std::max(below, depth[s]);
            depth[*node] = below + 1;
            deepest = std::max(deepest, below + 1);
            stack.pop_back();
        }
    }
    return deepest;
}

Json string_list(const std::vector<std::string>& items) {
    Json out = Json::array();
    for (const auto& item : items) out.push_back(item);
    return out;
}

}  // namespace

DagGraph DagGraph::from_edges(const std::vector<std::string>& node_ids, const std::vector<Edge>& edges) {
    DagGraph graph;
    for (const auto& id : node_ids) add_node(graph, id);
    for (const auto& [from, to] : edges) {
        // Edge ends missing from `node_ids` become nodes too, so node_count can exceed the number
        // of listed ids. Repeated edges are kept and raise the in-degree each time.
        add_node(graph, from);
        add_node(graph, to);
        graph.adjacency[from].push_back(to);
        ++graph.in_degree[to];
    }
    return graph;
}

Json to_json(const DagValidationReport& report) {
    Json out = Json::object();
    out["valid"] = report.valid;
    out["errors"] = string_list(report.errors);
    out["warnings"] = string_list(report.warnings);
    out["node_count"] = report.node_count;
    out["edge_count"] = report.edge_count;
    out["max_depth"] = report.max_depth;
    out["level_count"] = report.level_count;
    return out;
}

DagValidationReport validate_dag(const std::vector<std::string>& node_ids, const std::vector<Edge>& edges,
                                 std::optional<int64_t> limit) {
    DagValidationReport report;
    // A requested limit is capped at kMaxDepthLimit; the default applies only when none is given.
    // Depth counts nodes, not edges, so a limit of 0 rejects even a single node.
    const int64_t depth_limit = limit ? std::min(*limit, kMaxDepthLimit) : kDefaultDepthLimit;
    const std::unordered_set<std::string> listed(node_ids.begin(), node_ids.end());
    for (const auto& [from, to] : edges) {
        if (!listed.count(from)) report.errors.push_back("edge references unknown node (from): " + from);
        if (!listed.count(to)) report.errors.push_back("edge references unknown node (to): " + to);
    }
    const DagGraph graph = DagGraph::from_edges(node_ids, edges);
    report.node_count = graph.nodes.size();
    report.edge_count = edges.size();
    if (edges.empty() && graph.nodes.size() > 1)
        report.warnings.push_back("multiple nodes with no edges (disconnected DAG)");
    if (has_cycle(graph)) {
        report.errors.push_back("cycle detected in pipeline DAG");
    } else {
        report.max_depth = longest_path_depth(graph);
        if (static_cast<int64_t>(report.max_depth) > depth_limit)
            report.errors.push_back("DAG depth " + std::to_string(report.max_depth) + " exceeds limit " +
                                    std::to_string(depth_limit));
    }
    report.valid = report.errors.empty();
    // level_count is filled in only for a valid graph, and is 0 if no levels could be computed.
    if (report.valid) {
        const auto levels = compute_parallel_levels(node_ids, edges);
        report.level_count = levels ? levels->size() : 0;
    }
    return report;
}

DagValidationReport validate_pipeline_dag(std::string_view spec_text) {
    const NormalizedPipelineSpec normalized = normalize_pipeline_spec(spec_text);
    DagValidationReport report = validate_dag(normalized.node_ids, normalized.edges, spec_depth_limit(normalized.spec));
    // Configuration findings are added as warnings after `valid` has been settled, so they never
    // make a pipeline invalid.
    for (auto& warning : validate_pipeline_config(normalized.spec)) report.warnings.push_back(std::move(warning));
    return report;
}

}  // namespace varnoth::pipeline
