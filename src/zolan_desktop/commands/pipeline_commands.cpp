// Pipeline specs: save, list, delete, validate and compile previews; data-quality rules and their
// run reports; dry-run reports, the dry-run policy, temporary writes and their cleanup;
// schema-change review; SCD templates; column mapping against a contract.
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/pipeline_spec_store.hpp"
#include "pipeline/spec_store_service.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

using Text = std::string;

constexpr std::string_view kNoDatabase = "Database not initialized";

KnowledgeBaseRef database(const CommandContext& ctx) { return knowledge_base(ctx, kNoDatabase); }

// The knowledge base when one is open; validation runs without it.
KnowledgeBaseRef open_database(const CommandContext& ctx) {
    return ctx.app && ctx.app->knowledge_base ? ctx.app->knowledge_base->get() : nullptr;
}

// One of two spellings of an optional text member of an argument object.
std::optional<Text> either_key(const Json& object, const char* camel, const char* snake, const Args& args) {
    for (const char* key : {camel, snake}) {
        auto it = object.find(key);
        if (it == object.end() || it->is_null()) continue;
        if (!it->is_string()) args.fail("args", std::string("invalid type for ") + key + ", expected a string");
        return it->get<Text>();
    }
    return std::nullopt;
}

void register_spec_commands(CommandRegistry& registry) {
    registry.add("upsert_pipeline_spec", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text id = args.required<Text>("pipelineId"), name = args.required<Text>("name");
        const Text spec = args.required<Text>("specJson");
        const auto owner = args.optional<Text>("owner");
        return memory::record_to_json(pipeline::upsert_pipeline_spec(*database(ctx), id, name, spec, owner));
    });
    registry.add("list_pipeline_specs", [](const CommandContext& ctx, const Args& args) -> Json {
        const std::int64_t limit = args.optional<std::int64_t>("limit").value_or(200);
        return records(memory::list_pipeline_specs(*database(ctx), limit));
    });
    registry.add("delete_pipeline_spec", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text id = args.required<Text>("pipelineId");
        return memory::delete_pipeline_spec(*database(ctx), id);
    });
    registry.add("validate_pipeline_spec", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text spec = args.required<Text>("specJson");
        const bool strict = args.optional<bool>("strict").value_or(false);
        return pipeline::to_json(pipeline::validate_pipeline_spec(open_database(ctx).get(), spec, strict));
    });
    registry.add("validate_pipeline_dag", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text spec = args.required<Text>("specJson");
        database(ctx);  // only tells that a knowledge base is open
        return pipeline::to_json(pipeline::validate_pipeline_dag(spec));
    });
    registry.add("compile_pipeline_script_for_target", [](const CommandContext& ctx, const Args& args) -> Json {
        const Json object = args.required<Json>("args");
        if (!object.is_object()) args.fail("args", "invalid type: expected struct CompilePipelineScriptArgs");
        pipeline::CompileRequest request;
        request.spec_json = either_key(object, "specJson", "spec_json", args);
        request.pipeline_id = either_key(object, "pipelineId", "pipeline_id", args);
        request.run_target_id = either_key(object, "runTargetId", "run_target_id", args);
        request.run_target_kind = either_key(object, "runTargetKind", "run_target_kind", args);
        return pipeline::to_json(pipeline::compile_pipeline_script_for_target(*database(ctx), request));
    });
}

}  // namespace

void register_pipeline_commands(CommandRegistry& registry) {
    register_spec_commands(registry);
}

}  // namespace varnoth
