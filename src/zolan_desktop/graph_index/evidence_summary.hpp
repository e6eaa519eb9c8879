// The last step of evidence assembly: the column statistics narrowed to the kept tables, and the
// prompt summary (retrieval summary, then column statistics, top values with skew and multi-hop
// join paths, each section only when it has content).
#pragma once
#include "graph_index/evidence_pack.hpp"
#include "graph_index/lineage_adapter.hpp"

#include <string>
#include <vector>

namespace varnoth::graph_index {

struct EvidenceSummary {
    SketchesByTable column_sketches;
    FreqsByTable column_freqs;
    std::string schema_summary;
};

EvidenceSummary summarize_evidence(const std::vector<EvidenceNode>& kept_nodes, const std::string& retrieval_summary,
                                   const SketchesByTable& column_sketches, const FreqsByTable& column_freqs,
                                   const std::vector<TablePath>& lineage_paths);

}  // namespace varnoth::graph_index
