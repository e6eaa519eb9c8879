/*
 * Takes spec text to a plan by normalising it, checking its configuration, validating its graph
 * and grouping the nodes into levels, in that order. An invalid graph stops the work before any
 * levels are computed.
 */
#include "pipeline/schedule.hpp"

#include <nlohmann/json.hpp>

#include <deque>

#include "common/error.hpp"
#include "pipeline/spec_config.hpp"

namespace varnoth::pipeline {

std::optional<Levels> compute_parallel_levels(const std::vector<std::string>& node_ids, const std::vector<Edge>& edges) {
    const DagGraph graph = DagGraph::from_edges(node_ids, edges);
    auto remaining = graph.in_degree;
    // Holds pointers to ids inside graph, which is const and outlives the queue, so no id is
    // copied until it is placed.
    std::deque<const std::string*> queue;
    for (const auto& id : graph.order)
        if (remaining.at(id) == 0) queue.push_back(&id);
    Levels levels;
    size_t placed = 0;
    while (!queue.empty()) {
        std::vector<std::string> level;
        // The size is taken once per level, so successors queued meanwhile wait for the next one.
        // With edges a-b, a-c, b-d and c-d the levels are a, then b and c, then d.
        for (size_t n = queue.size(); n > 0; --n) {
            const std::string& node = *queue.front();
            queue.pop_front();
            ++placed;
            for (const auto& successor : graph.adjacency.at(node)) {
                size_t& count = remaining.at(successor);
                // The test for zero comes before the decrement because the count is unsigned and
                // would wrap.
                if (count > 0 && --count == 0) queue.push_back(&successor);
            }
            level.push_back(node);
        }
        levels.push_back(std::move(level));
    }
    // Nodes on a cycle, or reachable only through one, never count down to zero and are missing
    // from placed.
    if (placed != graph.nodes.size()) return std::nullopt;
    return levels;
}

Json schedule_json(const Levels& levels) {
    Json list = Json::array();
    for (const auto& level : levels) list.push_back(level);
    Json out = Json::object();
    out["levels"] = std::move(list);
    return out;
}

PipelinePlan plan_pipeline(std::string_view spec_text) {
    PipelinePlan plan;
    plan.normalized = normalize_pipeline_spec(spec_text);
    validate_pipeline_config(plan.normalized.spec);
    plan.report = validate_dag(plan.normalized.node_ids, plan.normalized.edges, spec_depth_limit(plan.normalized.spec));
    if (!plan.report.valid) {
        std::string joined;
        for (const auto& error : plan.report.errors) joined += (joined.empty() ? "" : "; ") + error;
        throw InvalidInput("invalid pipeline DAG: " + joined);
    }
    const auto levels = compute_parallel_levels(plan.normalized.node_ids, plan.normalized.edges);
    if (!levels) throw InvalidInput("pipeline DAG could not be scheduled (cycle or disconnected graph)");
    plan.schedule = schedule_json(*levels);
    return plan;
}

}  // namespace varnoth::pipeline
