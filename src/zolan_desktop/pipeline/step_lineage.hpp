// Column lineage of a pipeline's steps, read off the spec document and stored as spec-derived
// column lineage events.
#pragma once
#include "common/json.hpp"
#include "graph_index/lineage_extract.hpp"

#include <cstdint>
#include <string>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::pipeline {

using graph_index::ColumnLineageEdge;
using graph_index::extract_from_spec;
using graph_index::step_dataset_id;

// Replaces the pipeline's spec-derived events ("pipeline:{P}:step:" and "pipe_{P}::step::"
// prefixes, P the whole pipeline id) with the document's edges in one transaction; an edge that cannot be recorded is
// logged and skipped. The number recorded; a failing deletion throws.
std::int64_t refresh_pipeline_step_lineage(const KnowledgeBase& kb, const std::string& pipeline_id, const Json& spec);

}  // namespace varnoth::pipeline
