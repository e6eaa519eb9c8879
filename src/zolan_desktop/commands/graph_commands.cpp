// The graph lens and the evidence viewer: column lineage of pipeline steps, the schema and catalog
// graphs, evidence-pack snapshots, the artifact lineage log and the embedding surface.
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "graph_index/embeddings.hpp"
#include "graph_index/graph_views.hpp"
#include "memory/column_lineage_store.hpp"
#include "memory/graph_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/pipeline_run_store.hpp"
#include "memory/pipeline_spec_store.hpp"
#include "pipeline/step_lineage.hpp"
#include "sessions/schema_read.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

// The two graphs have different sources. The schema graph is read from the active engine and does
// not look at the knowledge base, so it can be asked for before start-up has published one; the
// catalog graph is built from the knowledge base and throws NotReady until then.
void register_graph_views(CommandRegistry& registry) {
    registry.add("get_schema_graph", [](const CommandContext& ctx, const Args&) -> Json {
        // Handed over as a callable, so the schema is read by schema_graph_of on the engine it was
        // given, not here. Going through read_schema_within_deadline puts a time limit on that
        // read.
        const auto read = [](const QueryEngine& engine) { return read_schema_within_deadline(engine); };
        return graph_index::schema_graph_of(ctx.app->active_engine->get(), read).to_json();  // handle copied, slot free
    });
    registry.add("get_catalog_graph", [](const CommandContext& ctx, const Args&) -> Json {
        return graph_index::build_catalog_graph(*knowledge_base(ctx, kDatabaseNotReady)).to_json();
    });
}

void register_snapshot_and_event_commands(CommandRegistry& registry) {
    registry.add("get_pipeline_evidence_snapshot", [](const CommandContext& ctx, const Args& args) -> Json {
        auto snapshot_id = args.required<std::string>("snapshotId");
        auto row = memory::get_evidence_pack_snapshot(*knowledge_base(ctx, kDatabaseNotReady), snapshot_id);
        // An unknown id is not an error: the row is empty and the answer is JSON null, whereas
        // refresh_pipeline_lineage throws for a pipeline it cannot find.
        return row ? memory::record_to_json(*row) : Json(nullptr);
    });
    registry.add("list_pipeline_evidence_snapshots", [](const CommandContext& ctx, const Args& args) -> Json {
        // The default of 50 applies only when the limit is absent or null; a sent value reaches
        // the store unchanged.
        auto limit = args.optional<std::int64_t>("limit").value_or(50);
        auto surface = args.optional<std::string>("surface");
        return records(memory::list_evidence_pack_snapshots(*knowledge_base(ctx, kDatabaseNotReady), limit, surface));
    });
    registry.add("record_lineage_event", [](const CommandContext& ctx, const Args& args) -> Json {
        // The braces fill the fields by position, so this order has to match the member order of
        // LineageEventInput. Neighbouring fields share a type, so swapping two of them would still
        // compile and store the values under the wrong names. A braced list is evaluated left to
        // right: with lineageId and stage both missing, lineageId is reported.
        memory::LineageEventInput event{args.required<std::string>("lineageId"),
                                        args.optional<std::string>("parentLineageId"),
                                        args.optional<std::string>("runId"),
                                        args.required<std::string>("stage"),
                                        args.required<std::string>("artifactType"),
                                        args.required<std::string>("artifactId"),
                                        args.required<std::string>("payloadJson")};
        memory::record_lineage_event(*knowledge_base(ctx, kDatabaseNotReady), event);
        return nullptr;
    });
    registry.add("list_lineage_events", [](const CommandContext& ctx, const Args& args) -> Json {
        // Type and id together name the artifact, and both are required: this command has no form
        // that lists the whole log.
        auto artifact_type = args.required<std::string>("artifactType");
        auto artifact_id = args.required<std::string>("artifactId");
        auto limit = args.optional<std::int64_t>("limit").value_or(100);
        return records(
            memory::list_lineage_events(*knowledge_base(ctx, kDatabaseNotReady), artifact_type, artifact_id, limit));
    });
}

void register_embedding_backfill_commands(CommandRegistry& registry) {
    registry.add("backfill_rule_embeddings", [](const CommandContext& ctx, const Args&) -> Json {
        return graph_index::backfill_rule_embeddings(*knowledge_base(ctx, kDatabaseNotReady)).to_json();
    });
    registry.add("backfill_contract_embeddings", [](const CommandContext& ctx, const Args&) -> Json {
        return graph_index::backfill_contract_embeddings(*knowledge_base(ctx, kDatabaseNotReady)).to_json();
    });
    registry.add("backfill_schema_embeddings", [](const CommandContext& ctx, const Args& args) -> Json {
        auto schema_json = args.required<std::string>("schemaJson");
        // Called only for its check; the returned handle is dropped, as the backfill below is
        // given nothing but the schema text. Without this line the command would run before the
        // knowledge base is published, while the other backfills refuse with NotReady. schemaJson
        // is read first, so a missing one is reported ahead of that.
        knowledge_base(ctx, kDatabaseNotReady);
        return graph_index::backfill_schema_embeddings(schema_json).to_json();
    });
    registry.add("get_embedding_status", [](const CommandContext& ctx, const Args&) -> Json {
        return graph_index::embedding_status(*knowledge_base(ctx, kDatabaseNotReady)).to_json();
    });
    // `k` is decoded (a negative one is refused) and has no effect.
    registry.add("semantic_search_rules", [](const CommandContext& ctx, const Args& args) -> Json {
        auto query = args.required<std::string>("query");
        // The value is dropped, but the call is what refuses a malformed k; removing it would let
        // such requests through.
        args.optional<std::uint64_t>("k");
        // Uses the default wording, "Knowledge base not initialized", where the backfills above
        // say "Database not initialized". A caller that compares messages has to expect both.
        return graph_index::semantic_search_rules(*knowledge_base(ctx), query);
    });
    registry.add("semantic_search_contracts", [](const CommandContext& ctx, const Args& args) -> Json {
        auto query = args.required<std::string>("query");
        args.optional<std::uint64_t>("k");
        return graph_index::semantic_search_contracts(*knowledge_base(ctx), query);
    });
}

}  // namespace

void register_graph_commands(CommandRegistry& registry) {
    register_graph_views(registry);
    register_snapshot_and_event_commands(registry);
    register_embedding_backfill_commands(registry);
    registry.add("refresh_pipeline_lineage", [](const CommandContext& ctx, const Args& args) -> Json {
        auto pipeline_id = args.required<std::string>("pipelineId");
        // Kept in a local because two calls need it: the lookup and the refresh then work on the
        // same knowledge base, which stays held in between.
        auto kb = knowledge_base(ctx);
        auto row = memory::get_pipeline_spec(*kb, pipeline_id);
        // Thrown before the refresh is reached, so an unknown id leaves the recorded lineage as it
        // was.
        if (!row) throw InvalidInput("pipeline " + pipeline_id + " not found");
        // The store keeps the spec as text, while the lineage step takes the parsed document.
        const Json spec = parse_json_text(row->spec_json);
        const std::int64_t inserted = pipeline::refresh_pipeline_step_lineage(*kb, pipeline_id, spec);
        // Each inner list is a pair that starts with a string, so nlohmann builds an object here
        // and not an array of arrays.
        return {{"pipeline_id", pipeline_id}, {"edges_inserted", inserted}};
    });
    registry.add("get_step_column_lineage", [](const CommandContext& ctx, const Args& args) -> Json {
        auto pipeline_id = args.required<std::string>("pipelineId");
        auto step_id = args.required<std::string>("stepId");
        auto limit = args.optional<std::int64_t>("limit").value_or(500);
        // Column lineage is recorded against dataset ids, so the step is first turned into one
        // from both its pipeline id and its step id; a step id alone would not say which pipeline
        // is meant.
        return records(memory::list_column_lineage_events_touching(
            *knowledge_base(ctx), pipeline::step_dataset_id(pipeline_id, step_id), limit));
    });
    // Unlike the step query, this takes the dataset id directly and narrows the answer to one
    // column.
    registry.add("lineage_for_column", [](const CommandContext& ctx, const Args& args) -> Json {
        auto dataset_id = args.required<std::string>("datasetId");
        auto column_name = args.required<std::string>("columnName");
        auto limit = args.optional<std::int64_t>("limit").value_or(500);
        return records(memory::list_column_lineage_events(*knowledge_base(ctx), dataset_id, column_name, limit));
    });
}

}  // namespace varnoth
