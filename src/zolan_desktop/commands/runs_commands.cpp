// Pipeline runs: submission, cancel, the run lists and a run's log lines.
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "memory/knowledge_base.hpp"
#include "dispatch/event_sink.hpp"
#include "memory/pipeline_run_store.hpp"
#include "identity/desktop_keychain.hpp"
#include "runs/cancel.hpp"
#include "memory/run_metrics_store.hpp"
#include "pipeline/spec_store_service.hpp"
#include "runs/phase3_run.hpp"
#include "runs/poll.hpp"
#include "runs/scheduler_tick.hpp"
#include "common/unicode_text.hpp"
#include "runs/run_metrics.hpp"
#include "runs/submission.hpp"
#include "sessions/analytical_session.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

// The active engine with the saved connection it was built from, told by the install that put it
// in the slot, so a pipeline that names its connection is refused on any other engine.
runs::RunEngine active_run_engine(const AppState& app) {
    // The slot is read once, and the profile is then looked up for this very engine. Reading the
    // slot a second time could pair one engine with the connection of another installed in
    // between.
    EngineRef engine = app.active_engine->get();
    std::optional<ProfileOrigin> profile = profile_of_installed(app, engine);
    // The engine is moved only now, after the lookup above has used it.
    return runs::RunEngine(std::move(engine), std::move(profile));
}

}  // namespace

void register_runs_commands(CommandRegistry& registry) {
    registry.add("submit_pipeline_run", [](const CommandContext& ctx, const Args& args) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx, kDatabaseNotReady);
        // The event and the answer both come from this outcome. If the submission throws, neither
        // is produced and the caller sees the error.
        const auto outcome = runs::submit_pipeline_run_execution(*kb, active_run_engine(*ctx.app),
                                                                 args.required<std::string>("pipelineId"),
                                                                 args.required<std::string>("runTargetId"),
                                                                 desktop_keychain().get());
        // There may be no event sink. The run is then still made and returned, only without the
        // event.
        if (ctx.events)
            ctx.events->emit("pipeline:run_completed", {{"run_id", outcome.run_id},
                                                        {"pipeline_id", outcome.pipeline_id},
                                                        {"status", outcome.status}});
        return outcome.to_json();
    });
    registry.add("run_pipeline_phase3_stub", [](const CommandContext& ctx, const Args& args) -> Json {
        // The engine is taken before the draft is stored, so the run uses the one that was active
        // when the command began, even if another is installed meanwhile.
        auto engine = active_run_engine(*ctx.app);
        KnowledgeBaseRef kb = knowledge_base(ctx, kDatabaseNotReady);
        const auto pipeline_id = args.required<std::string>("pipelineId");
        const bool dry_run = args.required<bool>("dryRun");
        const auto spec = args.optional<std::string>("specJson");
        // A draft the editor has not stored yet is a new pipeline: an id another one holds is refused.
        const auto mode = save_mode(args);
        // A spec that is missing or holds only whitespace, such as a single newline, is not
        // stored; the run then goes by the pipeline id alone. A spec with content is stored first,
        // and that happens for a dry run too, since dryRun is not looked at here.
        if (spec && !text::trim(*spec).empty()) {
            try {
                // A draft without a name is stored under its pipeline id as the name.
                pipeline::upsert_pipeline_spec(*kb, pipeline_id,
                                               args.optional<std::string>("pipelineName").value_or(pipeline_id), *spec,
                                               std::nullopt, mode);
            } catch (const Error& e) {
                // The prefix tells the page that saving failed and no run was started. Only Error
                // is reworded; other exceptions pass through unchanged.
                throw Error(std::string("failed to persist draft before run: ") + e.what());
            }
        }
        return runs::run_pipeline_phase3(*kb, std::move(engine), pipeline_id, dry_run,
                                         args.optional<std::string>("runTargetId"), desktop_keychain().get())
            .to_json();
    });
    registry.add("tick_pipeline_scheduler", [](const CommandContext& ctx, const Args& args) -> Json {
        const auto entries = runs::read_schedule_entries(args.required<std::string>("schedulesJson"));
        // With no entries the tick ends before the engine or the knowledge base is touched, so an
        // empty schedule gives an empty array even while the database is not ready.
        if (entries.empty()) return Json::array();
        auto engine = active_run_engine(*ctx.app);
        KnowledgeBaseRef kb = knowledge_base(ctx, kDatabaseNotReady);
        // The callback holds ctx by reference, so it may be called only while this handler is
        // running and must not be kept for later.
        return runs::tick_pipeline_scheduler(*kb, std::move(engine), entries, [&](const runs::PipelineRunSubmitOutcome& run) {
            // Same event as for submit_pipeline_run, with an added source field of "scheduler".
            // Listeners can tell the two apart by it, as the direct submission sends no source.
            if (ctx.events)
                ctx.events->emit("pipeline:run_completed", {{"run_id", run.run_id},
                                                            {"pipeline_id", run.pipeline_id},
                                                            {"status", run.status},
                                                            {"source", "scheduler"}});
        });
    });
    registry.add("cancel_pipeline_run", [](const CommandContext& ctx, const Args& args) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx, kDatabaseNotReady);
        // Cancelling needs no engine; the run id, the knowledge base and the keychain are enough.
        return runs::cancel_pipeline_run(*kb, *desktop_keychain(), args.required<std::string>("runId"));
    });
    registry.add("poll_pipeline_run", [](const CommandContext& ctx, const Args& args) -> Json {
        auto engine = active_run_engine(*ctx.app);
        KnowledgeBaseRef kb = knowledge_base(ctx, kDatabaseNotReady);
        // Polling returns the run as a record, and unlike a submission this handler emits no
        // event.
        return memory::record_to_json(runs::poll_pipeline_run(*kb, *desktop_keychain(), std::move(engine), args.required<std::string>("runId")));
    });
    registry.add("get_ops_metrics", [](const CommandContext& ctx, const Args&) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx, kDatabaseNotReady);
        return runs::ops_metrics(*kb);
    });
    registry.add("list_anomaly_alerts", [](const CommandContext& ctx, const Args& args) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx, kDatabaseNotReady);
        // Default limits differ from list to list: 100 here and for the runs of one pipeline, 80
        // for recent runs across pipelines and 500 for log lines.
        return records(memory::list_anomaly_alerts(*kb, args.optional<int64_t>("limit").value_or(100)));
    });
    registry.add("list_pipeline_runs", [](const CommandContext& ctx, const Args& args) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx, kDatabaseNotReady);
        // Needs a pipeline id; list_recent_pipeline_runs is the variant without one.
        return records(memory::list_pipeline_runs(*kb, args.required<std::string>("pipelineId"),
                                                  args.optional<int64_t>("limit").value_or(100)));
    });
    registry.add("list_recent_pipeline_runs", [](const CommandContext& ctx, const Args& args) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx, kDatabaseNotReady);
        return records(memory::list_recent_pipeline_runs(*kb, args.optional<int64_t>("limit").value_or(80)));
    });
    registry.add("list_pipeline_run_logs", [](const CommandContext& ctx, const Args& args) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx, kDatabaseNotReady);
        // Log lines are read for one run at a time, so runId is required.
        return records(memory::list_pipeline_run_logs(*kb, args.required<std::string>("runId"),
                                                      args.optional<int64_t>("limit").value_or(500)));
    });
}

}  // namespace varnoth
