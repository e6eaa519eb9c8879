// Saved dashboards, their layout snapshots, the widget result cache and the two dashboard
// proposals. Arguments are read before the knowledge base is looked at, as the dispatcher decodes
// them first.
#include "bi/dashboard_owner.hpp"
#include "bi/dashboard_proposals.hpp"
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "memory/bi_content_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/proposal_store.hpp"
#include "memory/stored_values.hpp"
#include "nl2sql/sql_validation.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

// Binds command names to captureless handlers that turn JSON arguments into calls on the knowledge
// base and turn the outcome back into JSON. The registration functions only hand these lambdas to
// the registry; the work happens when a command arrives with its context and arguments. No handler
// keeps state of its own, so whatever one command leaves for another lies behind the context.
// Lists go back through records, single lookups through row_or_null, and commands with nothing to
// report answer null.
void register_dashboard_commands(CommandRegistry& registry) {
    registry.add("save_dashboard", [](const CommandContext& ctx, const Args& args) -> Json {
        auto name = args.required<std::string>("name");
        auto description = args.optional<std::string>("description");
        auto configuration = args.required<std::string>("configuration");
        auto owner = args.optional<std::string>("owner");
        auto kb = knowledge_base(ctx, kDatabaseNotReady);
        // The raw owner argument is not what gets stored: choose_dashboard_owner settles it first,
        // with the same knowledge base at hand. That is why the handle sits in a local, as one
        // statement uses it twice.
        return memory::save_dashboard(*kb, name, description, configuration, bi::choose_dashboard_owner(*kb, owner));
    });
    registry.add("get_dashboards", [](const CommandContext& ctx, const Args&) -> Json {
        return records(memory::get_all_dashboards(*knowledge_base(ctx, kDatabaseNotReady)));
    });
    registry.add("get_dashboard_by_id", [](const CommandContext& ctx, const Args& args) -> Json {
        auto id = args.required<std::int64_t>("id");
        return row_or_null(memory::get_dashboard_by_id(*knowledge_base(ctx, kDatabaseNotReady), id));
    });
    registry.add("delete_dashboard", [](const CommandContext& ctx, const Args& args) -> Json {
        auto id = args.required<std::int64_t>("id");
        memory::delete_dashboard(*knowledge_base(ctx, kDatabaseNotReady), id);
        // The handler returns Json, so nullptr becomes JSON null. The caller is not told whether a
        // row with that id was there.
        return nullptr;
    });
    registry.add("get_layout_snapshot", [](const CommandContext& ctx, const Args& args) -> Json {
        auto snapshot_id = args.required<std::string>("snapshotId");
        auto kb = knowledge_base(ctx, kDatabaseNotReady);
        // Runs before the lookup, so the id's size is checked before it reaches the store. The
        // call's result is not used, which leaves an exception as its only way to stop the
        // command.
        memory::enforce_metadata_payload_size("layout_snapshots.lookup_id", snapshot_id);
        return row_or_null(memory::get_layout_snapshot(*kb, snapshot_id));
    });
    registry.add("list_layout_snapshots", [](const CommandContext& ctx, const Args& args) -> Json {
        // The default replaces only a missing limit: omitted gives 100, while 25 or 0 goes to the
        // store as sent.
        auto limit = args.optional<std::int64_t>("limit").value_or(100);
        return records(memory::list_layout_snapshots(*knowledge_base(ctx, kDatabaseNotReady), limit));
    });
}

// A cached result is addressed by widget id, SQL hash and schema signature together. Reading and
// writing must send the same three strings, in the same order, for a stored result to be found
// again.
void register_widget_cache_commands(CommandRegistry& registry) {
    registry.add("get_dashboard_widget_result_cache", [](const CommandContext& ctx, const Args& args) -> Json {
        auto widget_id = args.required<std::string>("widgetId");
        auto sql_hash = args.required<std::string>("sqlHash");
        auto signature = args.required<std::string>("schemaSignature");
        return row_or_null(memory::get_dashboard_widget_result_cache(*knowledge_base(ctx, kDatabaseNotReady),
                                                                     widget_id, sql_hash, signature));
    });
    registry.add("upsert_dashboard_widget_result_cache", [](const CommandContext& ctx, const Args& args) -> Json {
        auto widget_id = args.required<std::string>("widgetId");
        auto sql_hash = args.required<std::string>("sqlHash");
        auto signature = args.required<std::string>("schemaSignature");
        auto result_json = args.required<std::string>("resultJson");
        // No default is filled in here. An omitted lifetime reaches the store as an empty
        // optional, which is distinct from an explicit 0.
        auto ttl_seconds = args.optional<std::int64_t>("ttlSeconds");
        memory::upsert_dashboard_widget_result_cache(*knowledge_base(ctx, kDatabaseNotReady), widget_id, sql_hash,
                                                     signature, result_json, ttl_seconds);
        return nullptr;
    });
    registry.add("clear_dashboard_widget_result_cache", [](const CommandContext& ctx, const Args& args) -> Json {
        // An empty optional and a given signature are different requests, so the argument is
        // passed on as it came, without a substitute value.
        auto signature = args.optional<std::string>("schemaSignature");
        memory::clear_dashboard_widget_result_cache(*knowledge_base(ctx, kDatabaseNotReady), signature);
        return nullptr;
    });
}

void register_dashboard_proposal_commands(CommandRegistry& registry) {
    registry.add("enqueue_auto_dashboard_proposal", [](const CommandContext& ctx, const Args& args) -> Json {
        auto goal = args.required<std::string>("goal");
        auto schema_json = args.required<std::string>("schemaJson");
        // The dialect comes from the engine active at this moment, while the schema text comes
        // from the caller. It is taken once, before the knowledge base is fetched, and the same
        // value serves the whole call.
        const sql::Dialect dialect = sql_dialect_of(ctx.app->active_engine->get());
        return memory::record_to_json(bi::enqueue_auto_dashboard_proposal(*knowledge_base(ctx), goal, schema_json, dialect));
    });
    registry.add("enqueue_publish_embed_proposal", [](const CommandContext& ctx, const Args& args) -> Json {
        auto title = args.required<std::string>("title");
        auto embed_path = args.required<std::string>("embedPath");
        return memory::record_to_json(bi::enqueue_publish_embed_proposal(*knowledge_base(ctx), title, embed_path));
    });
}

}  // namespace

// The one function here visible outside the file. A new group of commands has to be called from
// it, or its names never reach the registry.
void register_bi_commands(CommandRegistry& registry) {
    register_dashboard_commands(registry);
    register_widget_cache_commands(registry);
    register_dashboard_proposal_commands(registry);
}

}  // namespace varnoth
