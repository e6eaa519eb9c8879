#include "pipeline/step_lineage.hpp"

#include "common/unicode_text.hpp"
#include "memory/pipeline_spec_store.hpp"
#include "pipeline/json_values.hpp"

#include <nlohmann/json.hpp>

#include <iostream>
#include <unordered_map>

namespace varnoth::pipeline {

namespace {

std::string short_id(const std::string& pipeline_id) {
    return pipeline_id.starts_with("pipe_") ? pipeline_id.substr(5) : pipeline_id;
}

// Step id -> its upstream step ids, in edge order, as written.
std::unordered_map<std::string, std::vector<std::string>> upstream_map(const Json& spec) {
    std::unordered_map<std::string, std::vector<std::string>> map;
    if (const Json* edges = member(spec, "edges"); edges && edges->is_array())
        for (const Json& edge : *edges) {
            const Json* from = member(edge, "from");
            const Json* to = member(edge, "to");
            if (from && to && from->is_string() && to->is_string())
                map[to->get<std::string>()].push_back(from->get<std::string>());
        }
    return map;
}

std::optional<std::string> source_fallback(const Json& spec) {
    if (const Json* sources = member(spec, "source_dataset_ids"); sources && sources->is_array())
        for (const Json& source : *sources)
            if (source.is_string()) return source.get<std::string>();
    return std::nullopt;
}

void column_map_edges(const std::string& pipeline_id, const std::string& step, const Json& node,
                      const std::optional<std::string>& upstream, std::vector<ColumnLineageEdge>& out) {
    const Json* map = member(node, "column_map");
    if (!map || !map->is_array()) return;
    for (const Json& entry : *map) {
        std::string src = trimmed_member(entry, "src"), tgt = trimmed_member(entry, "tgt");
        if (src.empty() || tgt.empty()) continue;
        std::string expr = trimmed_member(entry, "expr");
        ColumnLineageEdge edge;
        edge.dataset_id = step_dataset_id(pipeline_id, step);
        edge.column_name = std::move(tgt);
        edge.edge_kind = "column_lineage";
        edge.transform_kind = "column_map";
        edge.upstream_dataset_id = upstream;
        edge.upstream_column = std::move(src);
        if (!expr.empty()) edge.transform_expr = std::move(expr);
        out.push_back(std::move(edge));
    }
}

std::string payload(const ColumnLineageEdge& edge) {
    Json p = Json::object();
    p["transform_expr"] = or_null(edge.transform_expr);
    p["confidence"] = static_cast<double>(edge.confidence);
    p["source"] = edge.from_sql ? "sql_parse" : "column_map";
    p["spec_extract"] = true;
    return p.dump();
}

}  // namespace

std::string step_dataset_id(const std::string& pipeline_id, const std::string& step_id) {
    return "pipe_" + short_id(pipeline_id) + "::step::" + step_id;
}

std::vector<ColumnLineageEdge> extract_from_spec(const std::string& pipeline_id, const Json& spec) {
    std::vector<ColumnLineageEdge> edges;
    const Json* nodes = member(spec, "nodes");
    if (!nodes || !nodes->is_array()) return edges;
    const auto upstream = upstream_map(spec);
    const auto fallback = source_fallback(spec);
    for (const Json& node : *nodes) {
        const std::string step = trimmed_member(node, "id");
        if (step.empty()) continue;
        const Json* kind = member(node, "kind");
        if (!kind || !kind->is_string() || *kind != "transform") continue;
        std::optional<std::string> up = fallback;
        if (auto it = upstream.find(step); it != upstream.end() && !it->second.empty())
            up = step_dataset_id(pipeline_id, it->second.front());
        column_map_edges(pipeline_id, step, node, up, edges);
    }
    return edges;
}

std::int64_t refresh_pipeline_step_lineage(const KnowledgeBase& kb, const std::string& pipeline_id, const Json& spec) {
    const std::vector<ColumnLineageEdge> edges = extract_from_spec(pipeline_id, spec);
    std::vector<memory::ColumnLineageEventInput> events;
    for (size_t n = 0; n < edges.size(); ++n) {
        const ColumnLineageEdge& edge = edges[n];
        events.push_back({"cle_spec_" + pipeline_id + "_" + std::to_string(n), edge.dataset_id, edge.column_name,
                          edge.edge_kind, edge.upstream_dataset_id, edge.upstream_column, edge.transform_kind,
                          std::nullopt, payload(edge)});
    }
    const std::string p = short_id(pipeline_id);
    return memory::replace_spec_lineage_events(
        kb, {"pipeline:" + p + ":step:", "pipe_" + p + "::step::"}, events, [&](const std::string& error) {
            std::cerr << "[lineage] record_column_lineage_event failed (" << pipeline_id << "): " << error << "\n";
        });
}

}  // namespace varnoth::pipeline
