// Column lineage of pipeline steps: re-extraction from a stored spec and the listings the
// pipeline view reads.
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "memory/column_lineage_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/pipeline_spec_store.hpp"
#include "pipeline/step_lineage.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

void register_graph_commands(CommandRegistry& registry) {
    registry.add("refresh_pipeline_lineage", [](const CommandContext& ctx, const Args& args) -> Json {
        auto pipeline_id = args.required<std::string>("pipelineId");
        auto kb = knowledge_base(ctx);
        auto row = memory::get_pipeline_spec(*kb, pipeline_id);
        if (!row) throw InvalidInput("pipeline " + pipeline_id + " not found");
        const Json spec = parse_json_text(row->spec_json);
        const std::int64_t inserted = pipeline::refresh_pipeline_step_lineage(*kb, pipeline_id, spec);
        return {{"pipeline_id", pipeline_id}, {"edges_inserted", inserted}};
    });
    registry.add("get_step_column_lineage", [](const CommandContext& ctx, const Args& args) -> Json {
        auto pipeline_id = args.required<std::string>("pipelineId");
        auto step_id = args.required<std::string>("stepId");
        auto limit = args.optional<std::int64_t>("limit").value_or(500);
        return records(memory::list_column_lineage_events_touching(
            *knowledge_base(ctx), pipeline::step_dataset_id(pipeline_id, step_id), limit));
    });
    registry.add("lineage_for_column", [](const CommandContext& ctx, const Args& args) -> Json {
        auto dataset_id = args.required<std::string>("datasetId");
        auto column_name = args.required<std::string>("columnName");
        auto limit = args.optional<std::int64_t>("limit").value_or(500);
        return records(memory::list_column_lineage_events(*knowledge_base(ctx), dataset_id, column_name, limit));
    });
}

}  // namespace varnoth
