/*
 * Turns the edges extracted from a pipeline's spec document into event records and hands them to
 * the store in one call, with the two id prefixes that select the earlier records to replace. Each
 * record carries a small JSON payload telling how its edge was found and with what confidence.
 */
#include "pipeline/step_lineage.hpp"

#include "common/json_float32.hpp"
#include "memory/pipeline_spec_store.hpp"
#include "pipeline/json_values.hpp"

#include <nlohmann/json.hpp>

#include <iostream>

namespace varnoth::pipeline {

namespace {

std::string payload(const ColumnLineageEdge& edge) {
    Json p = Json::object();
    p["transform_expr"] = or_null(edge.transform_expr);
    p["confidence"] = json_float32(edge.confidence);
    p["source"] = edge.from_sql ? "sql_parse" : "column_map";
    p["spec_extract"] = true;
    return p.dump();
}

}  // namespace

std::int64_t refresh_pipeline_step_lineage(const KnowledgeBase& kb, const std::string& pipeline_id, const Json& spec) {
    const std::vector<ColumnLineageEdge> edges = extract_from_spec(pipeline_id, spec);
    std::vector<memory::ColumnLineageEventInput> events;
    for (size_t n = 0; n < edges.size(); ++n) {
        const ColumnLineageEdge& edge = edges[n];
        // The id ends in the edge's position, so the same edges in the same order get the same ids
        // again: the third edge of pipeline "p1" becomes "cle_spec_p1_2".
        events.push_back({"cle_spec_" + pipeline_id + "_" + std::to_string(n), edge.dataset_id, edge.column_name,
                          edge.edge_kind, edge.upstream_dataset_id, edge.upstream_column, edge.transform_kind,
                          std::nullopt, payload(edge)});
    }
    const std::string& p = pipeline_id;
    return memory::replace_spec_lineage_events(
        kb, {"pipeline:" + p + ":step:", "pipe_" + p + "::step::"}, events, [&](const std::string& error) {
            std::cerr << "[lineage] record_column_lineage_event failed (" << pipeline_id << "): " << error << "\n";
        });
}

}  // namespace varnoth::pipeline
