// Lakehouse catalogs: the named catalog configurations of a workspace, the Home overview, publishing,
// and the snapshots of published assets.
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "common/unicode_text.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "identity/desktop_keychain.hpp"
#include "lakehouse_catalogs/catalog_configs.hpp"
#include "lakehouse_catalogs/glue_browsing.hpp"
#include "lakehouse_catalogs/lakehouse_overview.hpp"
#include "lakehouse_catalogs/post_run_publish.hpp"
#include "lakehouse_catalogs/published_snapshots.hpp"
#include "lakehouse_catalogs/publishing.hpp"
#include "memory/knowledge_base.hpp"

namespace varnoth {

// Does more than register commands: it also installs the publish step that runs use, so leaving
// out this call would take that step away from runs as well. Most handlers here decode their
// arguments inside the call they make, after the knowledge base has been found.
void register_lakehouse_catalog_commands(CommandRegistry& registry) {
    // Runs cannot depend on the catalogs; the catalogs hand runs their publish step instead.
    lakehouse_catalogs::install_post_run_publish();
    registry.add("upsert_lakehouse_catalog_config", [](const CommandContext& ctx, const Args& args) -> Json {
        // The whole request is one object under the key "args", decoded into a typed struct. This
        // happens before the knowledge base lookup, so a malformed request is reported ahead of
        // NotReady.
        auto request = args.required<memory::UpsertLakehouseCatalogConfigArgs>("args");
        KnowledgeBaseRef kb = knowledge_base(ctx);
        // Gets the keychain next to the knowledge base, so that secret parts of a configuration
        // can be kept out of its row.
        return lakehouse_catalogs::upsert_catalog_config(*kb, *desktop_keychain(), request);
    });
    registry.add("get_lakehouse_catalog_config", [](const CommandContext& ctx, const Args& args) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx);
        // A name without a configuration is answered with null and not with an error. Here the
        // knowledge base comes first, so NotReady wins over a missing argument.
        return row_or_null(lakehouse_catalogs::get_catalog_config(*kb, args.required<std::string>("workspaceId"),
                                                                  args.required<std::string>("name")));
    });
    registry.add("list_lakehouse_catalog_configs", [](const CommandContext& ctx, const Args& args) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx);
        return records(lakehouse_catalogs::list_catalog_configs(*kb, args.required<std::string>("workspaceId")));
    });
    registry.add("delete_lakehouse_catalog_config", [](const CommandContext& ctx, const Args& args) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx);
        // Takes the keychain like the upsert does, so that what was stored there for this
        // configuration can go with it.
        return lakehouse_catalogs::delete_catalog_config(*kb, *desktop_keychain(),
                                                         args.required<std::string>("workspaceId"),
                                                         args.required<std::string>("name"));
    });
    registry.add("get_lakehouse_overview", [](const CommandContext& ctx, const Args&) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx);
        // Takes no workspace argument, unlike the configuration commands above.
        return lakehouse_catalogs::build_lakehouse_overview(*kb);
    });
    registry.add("publish_to_lakehouse", [](const CommandContext&, const Args& args) -> Json {
        // The request has to carry everything the publish needs: neither the knowledge base nor
        // the keychain is passed, so no stored configuration can fill a gap.
        return lakehouse_catalogs::publish_to_lakehouse(
            args.required<lakehouse_catalogs::PublishToLakehouseRequest>("request"));
    });
    registry.add("publish_to_lakehouse_via_named_config", [](const CommandContext& ctx, const Args& args) -> Json {
        auto request = args.required<lakehouse_catalogs::PublishViaNamedConfigRequest>("request");
        // The counterpart for stored configurations: the request names one, and the knowledge base
        // and keychain are passed along to resolve it. The handle itself is handed over, not a
        // reference to what it points at, so the publish can keep hold of it.
        return lakehouse_catalogs::publish_via_named_config(knowledge_base(ctx), *desktop_keychain(), request);
    });
    registry.add("list_glue_databases", [](const CommandContext&, const Args& args) -> Json {
        // The three Glue commands get their connection settings in "cfg" with every call and keep
        // nothing between calls, so they work for a catalog that has not been saved yet and before
        // the knowledge base is ready.
        return json_list(lakehouse_catalogs::list_glue_databases(args.required<lakehouse_catalogs::GlueCatalogConfig>("cfg")));
    });
    registry.add("list_glue_tables", [](const CommandContext&, const Args& args) -> Json {
        return json_list(lakehouse_catalogs::list_glue_tables(args.required<lakehouse_catalogs::GlueCatalogConfig>("cfg"),
                                                                 args.required<std::string>("database")));
    });
    registry.add("describe_glue_table", [](const CommandContext&, const Args& args) -> Json {
        // One table gives one object through its own to_json, where the two list commands go
        // through json_list.
        return lakehouse_catalogs::describe_glue_table(args.required<lakehouse_catalogs::GlueCatalogConfig>("cfg"),
                                                       args.required<std::string>("database"),
                                                       args.required<std::string>("table"))
            .to_json();
    });
    registry.add("list_open_table_snapshots_published_asset", [](const CommandContext& ctx, const Args& args) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx);
        // json_list keeps the order the snapshots were returned in, so any sorting is done before
        // this point.
        return json_list(lakehouse_catalogs::list_published_asset_snapshots(*kb, *desktop_keychain(),
                                                                               args.required<std::string>("assetId")));
    });
    registry.add("peek_open_table_published_asset", [](const CommandContext& ctx, const Args& args) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx);
        // Without a snapshotId an empty optional is passed and the choice of snapshot is left to
        // the reader function. kPeekDefaultRows stands in only for an absent or null rowLimit; a
        // sent 0 stays 0, and a negative number is refused because the limit is decoded as
        // unsigned.
        return lakehouse_catalogs::read_published_asset_snapshot_limited(
                   *kb, *desktop_keychain(), args.required<std::string>("assetId"),
                   args.optional<std::string>("snapshotId"),
                   args.optional<std::uint64_t>("rowLimit").value_or(lakehouse_catalogs::kPeekDefaultRows))
            .to_json();
    });
    registry.add("diff_open_table_snapshots_published_asset", [](const CommandContext& ctx, const Args& args) -> Json {
        KnowledgeBaseRef kb = knowledge_base(ctx);
        // Both snapshot ids are required text and are trimmed, so " 42 " is looked up as "42". The
        // std::string around each trim makes a copy of its own, independent of the decoded
        // temporary. The order matters: the first id is the starting side of the diff and the
        // second the side it leads to.
        return lakehouse_catalogs::diff_published_asset_snapshots(
                   *kb, *desktop_keychain(), args.required<std::string>("assetId"),
                   std::string(text::trim(args.required<std::string>("fromSnapshotId"))),
                   std::string(text::trim(args.required<std::string>("toSnapshotId"))))
            .to_json();
    });
}

}  // namespace varnoth
