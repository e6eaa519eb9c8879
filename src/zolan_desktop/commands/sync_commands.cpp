// Workspace sync and operational extras: the local model status, sink profiles, ingest
// registrations and materialization pointers, the distribution manifest, the embedding-provider
// preference and alert webhooks. Arguments are read before the knowledge base is looked at, as
// the dispatcher decodes them first.
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_context.hpp"
#include "dispatch/command_registry.hpp"
#include "memory/catalog_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/sync_store.hpp"
#include "sessions/rest_profile_key_move.hpp"
#include "sync/alert_webhooks.hpp"
#include "sync/distribution_manifest.hpp"
#include "sync/embedding_preference.hpp"
#include "sync/local_llm_status.hpp"
#include "sync/sink_profiles.hpp"
#include "sync/workspace_sync.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

void register_sink_commands(CommandRegistry& registry) {
    registry.add("upsert_sink_profile", [](const CommandContext& ctx, const Args& args) -> Json {
        // The argument type mirrors what the page sends, and to_store turns it into the form the
        // store takes. Decoding it in its own statement lets a malformed profile fail before the
        // lookup.
        auto profile = args.required<sync::SinkProfileArgs>("profile");
        auto kb = knowledge_base(ctx);
        return memory::record_to_json(memory::upsert_sink_profile(*kb, profile.to_store()));
    });
    registry.add("list_sink_profiles", [](const CommandContext& ctx, const Args& args) -> Json {
        // An absent limit becomes 200; a given one is handed to the store as it is. The other
        // lists in these commands use the same default.
        auto limit = args.optional<std::int64_t>("limit").value_or(200);
        return records(memory::list_sink_profiles(*knowledge_base(ctx), limit));
    });
    registry.add("get_default_sink_profile", [](const CommandContext& ctx, const Args&) -> Json {
        return row_or_null(memory::get_default_sink_profile(*knowledge_base(ctx)));
    });
    registry.add("list_ingest_registrations", [](const CommandContext& ctx, const Args& args) -> Json {
        // An absent datasetId stays an empty optional, so the store can tell a list for one
        // dataset from a list without that filter.
        auto dataset_id = args.optional<std::string>("datasetId");
        auto limit = args.optional<std::int64_t>("limit").value_or(200);
        return records(memory::list_ingest_registrations(*knowledge_base(ctx), dataset_id, limit));
    });
    registry.add("resolve_materialization_pointer", [](const CommandContext& ctx, const Args& args) -> Json {
        auto request = args.required<sync::MaterializationPointerRequest>("request");
        return sync::resolve_materialization_pointer(*knowledge_base(ctx), request);
    });
    registry.add("export_distribution_manifest", [](const CommandContext& ctx, const Args&) -> Json {
        // The second argument replaces the usual wording of the error for a missing knowledge
        // base; it is the one place in these sync commands that does so.
        return sync::export_distribution_manifest(*knowledge_base(ctx, kDatabaseNotReady));
    });
}

void register_extras_commands(CommandRegistry& registry) {
    registry.add("get_local_llm_productization_status", [](const CommandContext&, const Args&) -> Json {
        return get_local_llm_productization_status().to_json();
    });
    registry.add("get_provider_preference", [](const CommandContext& ctx, const Args&) -> Json {
        // The one command that answers without a knowledge base.
        KnowledgeBaseRef kb = ctx.app && ctx.app->knowledge_base ? ctx.app->knowledge_base->get() : nullptr;
        // local_only covers each gap in the chain above: no app, no slot in the app, or a slot
        // that holds no knowledge base yet. The page thus gets a usable preference before start-up
        // is done. The local reference keeps the object available while it is read.
        return kb ? sync::get_provider_preference(*kb) : std::string("local_only");
    });
    registry.add("set_provider_preference", [](const CommandContext& ctx, const Args& args) -> Json {
        auto preference = args.required<std::string>("preference");
        // The check's result is not used, so it can stop the command only by throwing. Standing
        // before the lookup, it reports a bad preference even when there is no knowledge base, and
        // nothing is written.
        sync::check_provider_preference(preference);
        sync::set_provider_preference(*knowledge_base(ctx), preference);
        return nullptr;
    });
    registry.add("preview_routing_for_columns", [](const CommandContext& ctx, const Args& args) -> Json {
        auto profile_key = args.required<std::string>("profileKey");
        // PiiTagInputs is a wrapper that decodes the whole array; its columns member is the list
        // handed on below.
        auto columns = args.required<sync::PiiTagInputs>("columns");
        // Looked up once and used twice, so the profile key is translated and the tags are read
        // against the same knowledge base.
        auto kb = knowledge_base(ctx);
        // The tags of a profile moved off a key with the URL's token answer to its new key.
        return sync::preview_routing_for_columns(*kb, moved_rest_profile_key(*kb, profile_key), columns.columns);
    });
    registry.add("dispatch_dataops_alert_webhooks", [](const CommandContext&, const Args& args) -> Json {
        // No knowledge base is involved: the context is ignored, and what the dispatch needs from
        // the page has to come in the input.
        auto input = args.required<sync::WebhookDispatchInput>("input");
        return sync::dispatch_alert_webhooks(input).to_json();
    });
}

void register_workspace_sync_commands(CommandRegistry& registry) {
    registry.add("upsert_sync_remote_origin", [](const CommandContext& ctx, const Args& args) -> Json {
        auto input = args.required<sync::SyncRemoteOriginInput>("input");
        // The reply is the record returned by the upsert, so the page needs no second call to see
        // the origin as saved.
        return memory::record_to_json(sync::upsert_sync_remote_origin(*knowledge_base(ctx), input));
    });
    registry.add("get_sync_remote_origin", [](const CommandContext& ctx, const Args&) -> Json {
        return row_or_null(sync::get_sync_remote_origin(*knowledge_base(ctx)));
    });
    registry.add("get_sync_status_summary", [](const CommandContext& ctx, const Args&) -> Json {
        return sync::get_sync_status_summary(*knowledge_base(ctx));
    });
    registry.add("push_sync_snapshot", [](const CommandContext& ctx, const Args& args) -> Json {
        // The input may be left out. effective_actor takes the empty optional and still yields an
        // actor, so the push has one in both cases. It runs before the lookup, so an input that
        // can't be decoded is reported first.
        auto actor = sync::effective_actor(args.optional<sync::SyncActorInput>("input"));
        return sync::push_sync_snapshot(*knowledge_base(ctx), actor);
    });
    registry.add("pull_sync_snapshot", [](const CommandContext& ctx, const Args& args) -> Json {
        // The actor is settled exactly as for a push; keep the two alike, or the same page input
        // could stand for different actors in the two directions.
        auto actor = sync::effective_actor(args.optional<sync::SyncActorInput>("input"));
        return sync::pull_sync_snapshot(*knowledge_base(ctx), actor);
    });
    registry.add("list_sync_conflicts", [](const CommandContext& ctx, const Args& args) -> Json {
        auto limit = args.optional<std::int64_t>("limit").value_or(200);
        return records(memory::list_sync_conflicts(*knowledge_base(ctx), limit));
    });
    registry.add("resolve_sync_conflict", [](const CommandContext& ctx, const Args& args) -> Json {
        auto input = args.required<sync::SyncConflictResolutionInput>("input");
        // The conflict id and the chosen resolution come from one decoded input, so neither can be
        // missing by the time the knowledge base is touched.
        const auto resolved = sync::resolve_sync_conflict(*knowledge_base(ctx), input.conflict_id, input.resolution);
        // An empty result is answered with null and not with an error, so the page has to handle a
        // reply without a conflict.
        return resolved ? sync::to_json(*resolved) : Json(nullptr);
    });
    registry.add("list_sync_audit_log", [](const CommandContext& ctx, const Args& args) -> Json {
        auto limit = args.optional<std::int64_t>("limit").value_or(200);
        return records(memory::list_sync_audit_log(*knowledge_base(ctx), limit));
    });
}

}  // namespace

// The groups share nothing but the registry, so their order here carries no meaning. A new command
// belongs in the group whose stores it uses.
void register_sync_commands(CommandRegistry& registry) {
    register_sink_commands(registry);
    register_extras_commands(registry);
    register_workspace_sync_commands(registry);
}

}  // namespace varnoth
