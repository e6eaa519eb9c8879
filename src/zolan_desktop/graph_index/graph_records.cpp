/*
 * Converts graph records to JSON and their kinds to and from text. Both directions of the kind
 * conversion use the same two tables, where the position of a text is the numeric value of its
 * enumerator. A view is written from the inside out: references within nodes and edges, then both
 * lists with the summary.
 */
#include "graph_index/graph_records.hpp"

#include "common/error.hpp"
#include "common/json_float32.hpp"

#include <nlohmann/json.hpp>

#include <array>

namespace varnoth::graph_index {

namespace {

// The order must follow the enum declaration exactly. A new enumerator needs its text at the same
// position and a larger array size.
constexpr std::array<std::string_view, 8> kNodeKindTexts = {
    "table", "column", "catalog_dataset", "pipeline", "pipeline_run", "dq_rule", "run_target", "sink_profile"};
constexpr std::array<std::string_view, 9> kEdgeKindTexts = {
    "has_column",        "declared_fk",       "soft_fk",         "stage_lineage", "column_lineage",
    "pipeline_produces", "pipeline_consumes", "run_of_pipeline", "rule_applies"};

template <class Kind, std::size_t N>
Kind parse_kind(const std::array<std::string_view, N>& texts, std::string_view text, const char* what) {
    // The match is exact and case-sensitive, and the index found becomes the enumerator: "soft_fk"
    // is at index 2, which is SoftFk.
    for (std::size_t i = 0; i < N; ++i)
        if (texts[i] == text) return static_cast<Kind>(i);
    throw InvalidInput("unknown " + std::string(what) + " `" + std::string(text) + "`");
}

}  // namespace

// at() throws std::out_of_range for a number that is no enumerator, where plain indexing would
// read past the table.
std::string_view to_text(GraphNodeKind kind) { return kNodeKindTexts.at(static_cast<std::size_t>(kind)); }
std::string_view to_text(GraphEdgeKind kind) { return kEdgeKindTexts.at(static_cast<std::size_t>(kind)); }

GraphNodeKind parse_node_kind(std::string_view text) {
    return parse_kind<GraphNodeKind>(kNodeKindTexts, text, "graph node kind");
}
GraphEdgeKind parse_edge_kind(std::string_view text) {
    return parse_kind<GraphEdgeKind>(kEdgeKindTexts, text, "graph edge kind");
}

Json GraphNodeRef::to_json() const { return {{"kind", std::string(to_text(kind))}, {"id", id}}; }

Json GraphNode::to_json() const {
    return {{"node", node.to_json()}, {"label", label}, {"attributes", attributes}};
}

Json GraphEdge::to_json() const {
    return {{"kind", std::string(to_text(kind))},
            {"from", from.to_json()},
            {"to", to.to_json()},
            {"weight", json_float32(weight)},
            {"payload", payload}};
}

Json GraphView::to_json() const {
    Json node_list = Json::array();
    for (const auto& node : nodes) node_list.push_back(node.to_json());
    Json edge_list = Json::array();
    for (const auto& edge : edges) edge_list.push_back(edge.to_json());
    return {{"nodes", std::move(node_list)}, {"edges", std::move(edge_list)}, {"summary", summary}};
}

}  // namespace varnoth::graph_index
