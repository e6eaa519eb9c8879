// Pipeline runs: submission, cancel, the run lists and a run's log lines.
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "memory/knowledge_base.hpp"
#include "dispatch/event_sink.hpp"
#include "memory/pipeline_run_store.hpp"
#include "runs/cancel.hpp"
#include "memory/run_metrics_store.hpp"
#include "runs/poll.hpp"
#include "runs/run_metrics.hpp"
#include "runs/submission.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {
constexpr std::string_view kNotReady = "Database not initialized";
}

void register_runs_commands(CommandRegistry& registry) {
    registry.add("submit_pipeline_run", [](const CommandContext& ctx, const Args& args) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx, kNotReady);
        const auto outcome = runs::submit_pipeline_run_execution(*kb, ctx.app->active_engine->get(),
                                                                 args.required<std::string>("pipelineId"),
                                                                 args.required<std::string>("runTargetId"));
        if (ctx.events)
            ctx.events->emit("pipeline:run_completed", {{"run_id", outcome.run_id},
                                                        {"pipeline_id", outcome.pipeline_id},
                                                        {"status", outcome.status}});
        return outcome.to_json();
    });
    registry.add("cancel_pipeline_run", [](const CommandContext& ctx, const Args& args) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx, kNotReady);
        return runs::cancel_pipeline_run(*kb, args.required<std::string>("runId"));
    });
    registry.add("poll_pipeline_run", [](const CommandContext& ctx, const Args& args) -> Json {
        auto engine = ctx.app->active_engine->get();
        KnowledgeBaseRef kb = knowledge_base(ctx, kNotReady);
        return memory::record_to_json(runs::poll_pipeline_run(*kb, std::move(engine), args.required<std::string>("runId")));
    });
    registry.add("get_ops_metrics", [](const CommandContext& ctx, const Args&) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx, kNotReady);
        return runs::ops_metrics(*kb);
    });
    registry.add("list_anomaly_alerts", [](const CommandContext& ctx, const Args& args) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx, kNotReady);
        return records(memory::list_anomaly_alerts(*kb, args.optional<int64_t>("limit").value_or(100)));
    });
    registry.add("list_pipeline_runs", [](const CommandContext& ctx, const Args& args) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx, kNotReady);
        return records(memory::list_pipeline_runs(*kb, args.required<std::string>("pipelineId"),
                                                  args.optional<int64_t>("limit").value_or(100)));
    });
    registry.add("list_recent_pipeline_runs", [](const CommandContext& ctx, const Args& args) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx, kNotReady);
        return records(memory::list_recent_pipeline_runs(*kb, args.optional<int64_t>("limit").value_or(80)));
    });
    registry.add("list_pipeline_run_logs", [](const CommandContext& ctx, const Args& args) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx, kNotReady);
        return records(memory::list_pipeline_run_logs(*kb, args.required<std::string>("runId"),
                                                      args.optional<int64_t>("limit").value_or(500)));
    });
}

}  // namespace varnoth
