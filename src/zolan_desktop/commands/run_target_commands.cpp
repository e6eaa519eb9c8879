// Run targets: list, write and delete the stored targets, and choose a pipeline's target.
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "identity/desktop_keychain.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/run_target_store.hpp"
#include "run_target/run_targets.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

// These handlers ask for the knowledge base before they read any argument. A database that is not
// ready is therefore reported ahead of a missing argument.
void register_run_target_commands(CommandRegistry& registry) {
    registry.add("list_run_targets", [](const CommandContext& ctx, const Args& args) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx, kDatabaseNotReady);
        // No default is set here: a missing limit goes on as an empty optional and the service
        // decides.
        return records(run_target::list_run_targets(*kb, args.optional<int64_t>("limit")));
    });
    registry.add("upsert_run_target", [](const CommandContext& ctx, const Args& args) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx, kDatabaseNotReady);
        // The service gets the keychain beside the knowledge base, for writing here and for
        // deleting below. The arguments are read inside the call, and C++ does not fix their
        // order, so which of several missing ones is reported first is not settled.
        return memory::record_to_json(run_target::upsert_run_target(
            *kb, *desktop_keychain(), args.required<std::string>("runTargetId"), args.required<std::string>("kind"),
            args.required<std::string>("name"), args.required<std::string>("configJson"), save_mode(args)));
    });
    registry.add("delete_run_target", [](const CommandContext& ctx, const Args& args) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx, kDatabaseNotReady);
        run_target::delete_run_target(*kb, *desktop_keychain(), args.required<std::string>("runTargetId"));
        return nullptr;
    });
    registry.add("set_pipeline_run_target", [](const CommandContext& ctx, const Args& args) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx, kDatabaseNotReady);
        // The pipeline id is required but the target is not. Leaving runTargetId out passes an
        // empty optional, which names no target for the pipeline.
        memory::set_pipeline_run_target(*kb, args.required<std::string>("pipelineId"),
                                        args.optional<std::string>("runTargetId"));
        return nullptr;
    });
}

}  // namespace varnoth
