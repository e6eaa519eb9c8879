// The grounding bundle of one natural-language question: the tables, catalogued datasets and
// pipelines that matter, each scored with the reasons that put it there, the edges between them,
// the schema cut down to them, a prompt summary and the column statistics of the kept tables.
// SQL generation, pipeline drafting and the MCP evidence tool assemble one per question.
#pragma once
#include "common/json.hpp"
#include "graph_index/graph_records.hpp"
#include "zolan_index/sketch/sketch_summary.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace varnoth::graph_index {

using zolan_index::sketch::ColumnFreqSummary;
using zolan_index::sketch::ColumnSketchSummary;

namespace reason {
struct Pinned {};
struct LexicalMatch {
    float score;
};
struct EmbeddingMatch {
    float score;
};
struct LineageHop {
    std::string from;
    std::uint32_t hops;
};
struct CatalogRegistered {};
struct InferredFkNeighbor {
    std::string via_column;
};
struct Fallback {};
}  // namespace reason

using EvidenceReason = std::variant<reason::Pinned, reason::LexicalMatch, reason::EmbeddingMatch, reason::LineageHop,
                                    reason::CatalogRegistered, reason::InferredFkNeighbor, reason::Fallback>;

// {"kind", then the variant's fields}
Json reason_to_json(const EvidenceReason& reason);
// The score a reason gives a node when it is the node's first.
float base_weight(const EvidenceReason& reason);

struct EvidenceNode {
    GraphNode node;
    float score = 0.0f;
    std::vector<EvidenceReason> reasons;  // the first one set the base score

    Json to_json() const;  // {"node", "score", "reasons"}
};

using SketchesByTable = std::map<std::string, std::vector<ColumnSketchSummary>>;
using FreqsByTable = std::map<std::string, std::vector<ColumnFreqSummary>>;

struct EvidencePack {
    std::string query;
    std::vector<EvidenceNode> nodes;  // pinned first, then by descending score
    std::vector<GraphEdge> edges;     // only between nodes of `nodes`
    std::string pruned_schema_json;   // empty when no schema was given
    std::string schema_summary;
    std::vector<std::string> dropped_tables;
    SketchesByTable column_sketches;
    FreqsByTable column_freqs;

    // {"query", "nodes", "edges", "pruned_schema_json", "schema_summary", "dropped_tables",
    // "column_sketches" and "column_freqs" only when not empty}
    Json to_json() const;
};

struct CatalogDatasetHint {
    std::string dataset_id;
    std::string name;
    std::string layer;
    std::string sink_uri;
    std::optional<std::string> engine_table_binding;
};

struct PipelineHint {
    std::string pipeline_id;
    std::string name;
    std::optional<std::string> output_dataset_id;
};

struct EvidenceRequest {
    std::string question;
    std::vector<CatalogDatasetHint> catalog_hints;
    std::vector<PipelineHint> pipeline_hints;
    std::optional<std::string> schema_json;
    std::set<std::string> pinned_tables;
    std::map<std::string, std::string> term_expansions;  // passed to schema retrieval
    std::size_t max_nodes = 0;                           // 0 means 48
    std::map<std::string, float> embedding_scores;       // by lower-case table name
    SketchesByTable column_sketches;
    FreqsByTable column_freqs;
};

// A pure computation: reads nothing, never fails; malformed schema text counts as no tables.
// Ties in score keep the order in which nodes were added, so the result is deterministic.
EvidencePack assemble_evidence_pack(EvidenceRequest request);

}  // namespace varnoth::graph_index
