// The workspace index: loading and hashing the semantic workspace, identifier completion,
// embedding settings, the grounding report and the column sketches.
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "common/time.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "index_glue/autocomplete.hpp"
#include "index_glue/embedding_settings.hpp"
#include "index_glue/grounding_health.hpp"
#include "index_glue/materialize.hpp"
#include "index_glue/materialize_sketches.hpp"
#include "index_glue/workspace_service.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

using Text = std::string;

// Loading needs only the root path and ignores the context. Recomputing gets the whole app state,
// as its result is also persisted.
void register_semantic_workspace_commands(CommandRegistry& registry) {
    registry.add("load_semantic_workspace_yaml", [](const CommandContext&, const Args& args) -> Json {
        return load_semantic_workspace_snapshot(args.required<Text>("workspaceRootPath"));
    });
    registry.add("recompute_and_persist_workspace_root", [](const CommandContext& ctx, const Args& args) -> Json {
        // The clock is read here and passed in as whole seconds, while rebuild_workspace_index
        // passes milliseconds; mixing up the two would put the time off by a factor of 1000. The
        // two hex roots are optional and go on as empty optionals when they are not sent.
        return recompute_and_persist_workspace_root(
            *ctx.app, args.required<Text>("workspaceId"), args.required<Text>("workspaceRootPath"),
            args.optional<Text>("catalogRootHex"), args.optional<Text>("indexMetaHex"), time::now_unix_secs());
    });
}

void register_autocomplete_command(CommandRegistry& registry) {
    registry.add("autocomplete_identifiers", [](const CommandContext& ctx, const Args& args) -> Json {
        // The limit is handed on as an optional, so the default for an absent one is chosen inside
        // autocomplete_identifiers. It is decoded as unsigned, so a negative number is refused.
        return autocomplete_identifiers(*ctx.app, args.required<Text>("workspaceId"), args.required<Text>("prefix"),
                                        args.optional<std::uint64_t>("limit"));
    });
}

// The list of known models depends on no state, while the active model and its status are read
// from the app.
void register_embedding_model_commands(CommandRegistry& registry) {
    registry.add("list_known_embedding_models",
                 [](const CommandContext&, const Args&) -> Json { return known_embedding_models(); });
    registry.add("get_active_embedding_model",
                 [](const CommandContext& ctx, const Args&) -> Json { return active_embedding_model(*ctx.app); });
    registry.add("set_active_embedding_model", [](const CommandContext& ctx, const Args& args) -> Json {
        set_active_embedding_model(*ctx.app, args.required<Text>("modelId"));
        // Nothing but null is answered; get_active_embedding_model tells which model is now in
        // use.
        return nullptr;
    });
    registry.add("embed_status", [](const CommandContext& ctx, const Args&) -> Json { return embed_status(*ctx.app); });
    registry.add("ensure_embedding_model", [](const CommandContext&, const Args& args) -> Json {
        ensure_embedding_model(args.required<Text>("modelId"));
    });
}

void register_grounding_commands(CommandRegistry& registry) {
    registry.add("rebuild_workspace_index", [](const CommandContext& ctx, const Args& args) -> Json {
        // Read into a local first, so a missing workspaceId is reported before NotReady. The other
        // two commands of this group do the same.
        const Text workspace_id = args.required<Text>("workspaceId");
        args.optional<Text>("profileKey");  // accepted, unused
        // Passes the handle itself and not a reference to the knowledge base, so the work can hold
        // on to it for as long as it runs. The start time is taken once, here, in milliseconds.
        return materialize_with_default_stack(knowledge_base(ctx), workspace_id, time::now_unix_ms()).to_json();
    });
    registry.add("grounding_health", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text workspace_id = args.required<Text>("workspaceId");
        return grounding_health(knowledge_base(ctx), workspace_id);
    });
    registry.add("clear_evidence_cache", [](const CommandContext& ctx, const Args& args) -> Json {
        const Text workspace_id = args.required<Text>("workspaceId");
        // Limited to the given workspace, which has to be named: there is no fallback to the
        // active one as in the profile commands.
        return clear_evidence_cache(*knowledge_base(ctx), workspace_id);
    });
}

void register_sketch_commands(CommandRegistry& registry) {
    registry.add("rebuild_workspace_sketches", [](const CommandContext& ctx, const Args& args) -> Json {
        // Both options are passed on unset when absent, so their defaults live in
        // rebuild_workspace_sketches and not in this handler. Unlike the index rebuild, it
        // receives the app state and not the knowledge base alone.
        return rebuild_workspace_sketches(*ctx.app, args.required<Text>("workspaceId"),
                                          args.optional<std::uint64_t>("sampleLimit"), args.optional<bool>("force"))
            .to_json();
    });
    registry.add("workspace_sketches_health", [](const CommandContext& ctx, const Args& args) -> Json {
        return workspace_sketches_health(*ctx.app, args.required<Text>("workspaceId"));
    });
}

}  // namespace

// Each group has to be called here to exist for the dispatcher, since the helpers are private to
// this file.
void register_index_commands(CommandRegistry& registry) {
    register_semantic_workspace_commands(registry);
    register_autocomplete_command(registry);
    register_embedding_model_commands(registry);
    register_grounding_commands(registry);
    register_sketch_commands(registry);
}

}  // namespace varnoth
