/*
 * Builds two node-and-edge views, one from an engine's schema and one from the stored catalog. The
 * schema view lists tables with their columns, then asks the key inference for links between
 * tables. The catalog view goes through datasets, pipelines and runs in that order, because each
 * stage records the ids it has drawn and the next one uses them to decide which edges have both
 * ends. Names and ids double as node ids, so an edge finds its node by kind and id alone.
 */
#include "graph_index/graph_views.hpp"

#include "common/json_describe.hpp"
#include "common/json_optional.hpp"
#include "common/log.hpp"
#include "graph_index/fk_infer.hpp"
#include "graph_index/search_documents.hpp"
#include "memory/catalog_store.hpp"
#include "memory/pipeline_run_store.hpp"
#include "memory/pipeline_spec_store.hpp"
#include "memory/rows/catalog_rows.hpp"
#include "memory/rows/pipeline_run_rows.hpp"
#include "query_engine/engine.hpp"

#include <nlohmann/json.hpp>

#include <unordered_set>

namespace varnoth::graph_index {

namespace {

constexpr const char* kMiddleDot = " \u00b7 ";

// An edge that states a plain fact: full weight and a null payload, unlike inferred keys, which
// carry their confidence and reason.
GraphEdge plain_edge(GraphEdgeKind kind, GraphNodeRef from, GraphNodeRef to) {
    return {kind, std::move(from), std::move(to), 1.0f, nullptr};
}

// The dataset ids a pipeline spec mentions, not yet checked against the datasets at hand.
struct SpecLinks {
    std::optional<std::string> target;
    std::vector<std::string> sources;
};

SpecLinks read_spec_links(const memory::PipelineSpecRow& spec) {
    SpecLinks links;
    nlohmann::json doc;
    try {
        doc = parse_json_text<nlohmann::json>(spec.spec_json);
    } catch (const JsonSyntaxError& error) {
        log::warn("zolan_desktop::graph_index",
                  "materialize_catalog_graph: pipeline spec_json failed to parse \u2014 DAG edges for this pipeline will "
                  "be omitted pipeline_id=" + spec.pipeline_id + " error=" + error.what());
        return links;
    }
    // Valid JSON of another shape is no error either: a document that isn't an object gives no
    // links, and a target or source that isn't a string is passed over without a log entry.
    if (!doc.is_object()) return links;
    if (const auto it = doc.find("target_dataset_id"); it != doc.end() && it->is_string())
        links.target = it->get<std::string>();
    if (const auto it = doc.find("source_dataset_ids"); it != doc.end() && it->is_array())
        for (const auto& id : *it)
            if (id.is_string()) links.sources.push_back(id.get<std::string>());
    return links;
}

}  // namespace

GraphView build_schema_graph(const SchemaInfo& schema, std::string_view engine_kind) {
    GraphView view;
    std::size_t column_total = 0;
    for (const auto& table : schema.tables) {
        // The column list is also stored on the table node, so a reader of that node needn't
        // follow the has_column edges.
        Json columns = Json::array();
        for (const auto& column : table.columns)
            columns.push_back({{"name", column.name}, {"data_type", column.data_type}, {"nullable", column.nullable}});
        const GraphNodeRef table_node{GraphNodeKind::Table, table.name};
        view.nodes.push_back({table_node, table.name,
                              {{"column_count", table.columns.size()}, {"columns", std::move(columns)}}});
        for (const auto& column : table.columns) {
            // The id is qualified by the table because column names repeat: id in orders and in
            // customers become orders.id and customers.id. The label stays short.
            const GraphNodeRef column_node{GraphNodeKind::Column, table.name + "." + column.name};
            view.nodes.push_back({column_node, column.name,
                                  {{"data_type", column.data_type}, {"nullable", column.nullable}, {"table", table.name}}});
            view.edges.push_back(plain_edge(GraphEdgeKind::HasColumn, table_node, column_node));
        }
        column_total += table.columns.size();
    }
    std::size_t soft_keys = 0;
    // The inference takes schema text, so the schema is serialized for it. It returns table names
    // as spelled there, which lets these edges meet the table nodes added above.
    for (const auto& key : infer_soft_fks(schema.to_json().dump())) {
        view.edges.push_back({GraphEdgeKind::SoftFk,
                              {GraphNodeKind::Table, key.from_table},
                              {GraphNodeKind::Table, key.to_table},
                              key.confidence,
                              {{"from_column", key.from_column}, {"to_column", key.to_column}, {"reason", key.reason}}});
        ++soft_keys;
    }
    view.summary = std::to_string(schema.tables.size()) + " tables" + kMiddleDot + std::to_string(column_total) +
                   " columns" + kMiddleDot + std::to_string(soft_keys) + " inferred FKs" + kMiddleDot + "engine " +
                   std::string(engine_kind.empty() ? "unknown" : engine_kind);
    return view;
}

GraphView schema_graph_of(const std::shared_ptr<QueryEngine>& engine,
                          const std::function<SchemaInfo(const QueryEngine&)>& read_schema) {
    // Without an engine `read_schema` is not called at all, so the callback may rely on the
    // reference it receives.
    if (!engine) return {{}, {}, kNoEngineSummary};
    const SchemaInfo schema = read_schema(*engine);
    return build_schema_graph(schema, engine->engine_kind());
}

GraphView build_catalog_graph(const KnowledgeBase& kb) {
    // The three lists are limited separately, so a spec may name a dataset, or a run a pipeline,
    // that isn't among the rows read. The id sets below deal with that.
    const auto datasets = memory::list_catalog_datasets(kb, std::nullopt, 500);
    const auto specs = memory::list_pipeline_specs(kb, 500);
    const auto runs = memory::list_recent_pipeline_runs(kb, 80);

    GraphView view;
    // Must be complete before the specs are visited, since it decides which dataset edges may be
    // drawn.
    std::unordered_set<std::string> dataset_ids;
    for (const auto& d : datasets) {
        view.nodes.push_back({{GraphNodeKind::CatalogDataset, d.dataset_id},
                              d.name,
                              {{"layer", d.layer},
                               {"sink_uri", d.sink_uri},
                               {"engine_table_binding", or_null(d.engine_table_binding)},
                               {"version", d.version},
                               {"updated_at", d.updated_at}}});
        dataset_ids.insert(d.dataset_id);
    }
    std::unordered_set<std::string> pipeline_ids;
    for (const auto& spec : specs) {
        const SpecLinks links = read_spec_links(spec);
        const GraphNodeRef pipeline{GraphNodeKind::Pipeline, spec.pipeline_id};
        view.nodes.push_back({pipeline,
                              spec.name,
                              {{"owner", or_null(spec.owner)},
                               {"updated_at", spec.updated_at},
                               {"target_dataset_id", or_null(links.target)},
                               {"source_dataset_ids", links.sources}}});
        // Edges follow the flow of data, from a source dataset to the pipeline and from the
        // pipeline to its target. With sources a and b, of which only a was read, one consumes
        // edge is drawn.
        for (const auto& source : links.sources)
            if (dataset_ids.count(source))
                view.edges.push_back(
                    plain_edge(GraphEdgeKind::PipelineConsumes, {GraphNodeKind::CatalogDataset, source}, pipeline));
        if (links.target && dataset_ids.count(*links.target))
            view.edges.push_back(
                plain_edge(GraphEdgeKind::PipelineProduces, pipeline, {GraphNodeKind::CatalogDataset, *links.target}));
        pipeline_ids.insert(spec.pipeline_id);
    }
    for (const auto& run : runs) {
        // A run whose pipeline has no node would hang loose in the picture, so it is left out
        // entirely, not only its edge.
        if (!pipeline_ids.count(run.pipeline_id)) continue;
        const GraphNodeRef run_node{GraphNodeKind::PipelineRun, run.run_id};
        view.nodes.push_back({run_node,
                              short_run_label(run.run_id) + kMiddleDot + run.status,
                              {{"pipeline_id", run.pipeline_id},
                               {"status", run.status},
                               {"mode", run.mode},
                               {"created_at", run.created_at},
                               {"run_target_id", or_null(run.run_target_id)}}});
        view.edges.push_back(
            plain_edge(GraphEdgeKind::RunOfPipeline, run_node, {GraphNodeKind::Pipeline, run.pipeline_id}));
    }
    // These totals count the rows read, so the number of runs includes those left out above.
    view.summary = std::to_string(datasets.size()) + " datasets" + kMiddleDot + std::to_string(specs.size()) +
                   " pipelines" + kMiddleDot + std::to_string(runs.size()) + " recent runs";
    return view;
}

}  // namespace varnoth::graph_index
