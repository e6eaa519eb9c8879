// The graph lens's two pictures: the active engine's schema (tables, columns, inferred keys) and
// the catalog (datasets, pipelines with what they read and write, recent runs). Built afresh on
// every call; nothing is stored.
#pragma once
#include "graph_index/graph_records.hpp"
#include "query_engine/records.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace varnoth {
class KnowledgeBase;
class QueryEngine;
}

namespace varnoth::graph_index {

inline constexpr const char* kNoEngineSummary = "No engine configured. Connect a data source first.";

// Tables each followed by their columns, has_column edges, then one soft_fk edge per inferred key.
GraphView build_schema_graph(const SchemaInfo& schema, std::string_view engine_kind);

// The schema graph of the engine, its schema read by `read_schema` (which bounds it in time), or
// the empty graph with kNoEngineSummary without one. The read's error goes to the caller unchanged.
GraphView schema_graph_of(const std::shared_ptr<QueryEngine>& engine,
                          const std::function<SchemaInfo(const QueryEngine&)>& read_schema);

// The newest 500 datasets, 500 pipeline specs and 80 runs. A spec that is not JSON is logged and
// drawn without edges.
GraphView build_catalog_graph(const KnowledgeBase& kb);

}  // namespace varnoth::graph_index
