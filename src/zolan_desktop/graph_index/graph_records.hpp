// The typed, weighted pictures that the schema graph, the catalog graph and evidence packs hand to
// the page: node and edge kinds, references, nodes, edges, and the graph commands' result.
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::graph_index {

enum class GraphNodeKind : std::uint8_t {
    Table,
    Column,
    CatalogDataset,
    Pipeline,
    PipelineRun,
    DqRule,
    RunTarget,
    SinkProfile,
};

enum class GraphEdgeKind : std::uint8_t {
    HasColumn,
    DeclaredFk,
    SoftFk,
    StageLineage,
    ColumnLineage,
    PipelineProduces,
    PipelineConsumes,
    RunOfPipeline,
    RuleApplies,
};

std::string_view to_text(GraphNodeKind kind);
std::string_view to_text(GraphEdgeKind kind);
// Only the texts to_text writes; anything else throws InvalidInput.
GraphNodeKind parse_node_kind(std::string_view text);
GraphEdgeKind parse_edge_kind(std::string_view text);

struct GraphNodeRef {
    GraphNodeKind kind = GraphNodeKind::Table;
    std::string id;

    bool operator==(const GraphNodeRef&) const = default;
    Json to_json() const;  // {"kind", "id"}
};

struct GraphNode {
    GraphNodeRef node;
    std::string label;
    Json attributes;  // null when absent

    Json to_json() const;  // {"node", "label", "attributes"}
};

struct GraphEdge {
    GraphEdgeKind kind = GraphEdgeKind::HasColumn;
    GraphNodeRef from;
    GraphNodeRef to;
    float weight = 1.0f;
    Json payload;  // null when absent

    Json to_json() const;  // {"kind", "from", "to", "weight", "payload"}; weight null when not finite
};

// The answer of the schema and catalog graph commands.
struct GraphView {
    std::vector<GraphNode> nodes;
    std::vector<GraphEdge> edges;
    std::string summary;

    Json to_json() const;  // {"nodes", "edges", "summary"}
};

}  // namespace varnoth::graph_index
