// The dataset catalog: datasets and their detail, published assets and snapshots, zone
// promotions and their finalization, column lineage, ingest registrations, bronze registration,
// lake provisioning and publish proposals, the Parquet preview and the outcome audit export.
// Arguments are read before the knowledge base is looked at, as the dispatcher decodes them first.
#include "app/app_state.hpp"
#include "catalog/bronze_registration.hpp"
#include "catalog/catalog_inputs.hpp"
#include "catalog/ingest_registration.hpp"
#include "catalog/lake_provision.hpp"
#include "catalog/lake_publish.hpp"
#include "catalog/outcome_audit.hpp"
#include "catalog/parquet_preview.hpp"
#include "catalog/promotions.hpp"
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "common/json_optional.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "memory/catalog_store.hpp"
#include "memory/column_lineage_store.hpp"
#include "memory/knowledge_base.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

// Registers the catalog commands as thin handlers: each reads its arguments into locals, makes one
// call into the memory stores or the catalog services, and returns the outcome as JSON. Plain
// reads and deletes go straight to memory functions, while work with more to it, such as
// finalizing a promotion or previewing Parquet, goes through the catalog namespace. Nearly all
// share the knowledge base taken from the context; bronze registration receives the whole
// application state instead. The handlers hold no state between calls.
void register_dataset_commands(CommandRegistry& registry) {
    registry.add("list_catalog_datasets", [](const CommandContext& ctx, const Args& args) -> Json {
        auto layer = args.optional<std::string>("layer");
        // Only a missing limit becomes 200. A caller's 0 or 5000 is passed on unchanged, so any
        // bounds have to be applied further down.
        auto limit = args.optional<std::int64_t>("limit").value_or(200);
        return records(memory::list_catalog_datasets(*knowledge_base(ctx), layer, limit));
    });
    registry.add("upsert_catalog_dataset", [](const CommandContext& ctx, const Args& args) -> Json {
        auto input = args.required<catalog::DatasetArgs>("dataset");
        // The JSON shape and the stored shape are separate types. DatasetArgs decodes what the
        // caller sent and to_store converts it, so a new dataset field has to be carried through
        // both.
        return memory::upsert_catalog_dataset(*knowledge_base(ctx), input.to_store());
    });
    registry.add("delete_catalog_dataset", [](const CommandContext& ctx, const Args& args) -> Json {
        auto dataset_id = args.required<std::string>("datasetId");
        return memory::delete_catalog_dataset(*knowledge_base(ctx), dataset_id);
    });
    registry.add("set_catalog_engine_binding", [](const CommandContext& ctx, const Args& args) -> Json {
        auto dataset_id = args.required<std::string>("datasetId");
        // An omitted engineTable stays an empty optional instead of turning into an empty string,
        // so the store can tell the two apart.
        auto engine_table = args.optional<std::string>("engineTable");
        memory::set_catalog_engine_binding(*knowledge_base(ctx), dataset_id, engine_table);
        return nullptr;
    });
    registry.add("get_catalog_dataset_detail", [](const CommandContext& ctx, const Args& args) -> Json {
        auto dataset_id = args.required<std::string>("datasetId");
        auto detail = memory::get_catalog_dataset_detail(*knowledge_base(ctx), dataset_id);
        // The detail may be absent, and or_null gives that case a JSON form, so an unknown dataset
        // need not be raised as an error in this handler.
        return or_null(detail);
    });
}

// Assets are written and listed through the memory store, but the Parquet preview goes through the
// catalog service, which is handed the knowledge base and the asset id, not a path from the
// caller.
void register_asset_commands(CommandRegistry& registry) {
    registry.add("upsert_published_asset", [](const CommandContext& ctx, const Args& args) -> Json {
        auto input = args.required<catalog::PublishedAssetArgs>("asset");
        return memory::upsert_published_asset(*knowledge_base(ctx), input.to_store());
    });
    registry.add("list_published_assets", [](const CommandContext& ctx, const Args& args) -> Json {
        auto dataset_id = args.optional<std::string>("datasetId");
        auto limit = args.optional<std::int64_t>("limit").value_or(200);
        return records(memory::list_published_assets(*knowledge_base(ctx), dataset_id, limit));
    });
    registry.add("list_catalog_snapshots_for_asset", [](const CommandContext& ctx, const Args& args) -> Json {
        auto asset_id = args.required<std::string>("assetId");
        auto limit = args.optional<std::int64_t>("limit").value_or(200);
        return records(memory::list_catalog_snapshots_for_asset(*knowledge_base(ctx), asset_id, limit));
    });
    registry.add("peek_published_parquet_asset", [](const CommandContext& ctx, const Args& args) -> Json {
        auto asset_id = args.required<std::string>("assetId");
        // Unsigned, unlike the signed limits of the list commands, and without a default here: an
        // omitted row limit arrives as an empty optional and the preview decides what that means.
        auto row_limit = args.optional<std::uint64_t>("rowLimit");
        return catalog::peek_published_parquet_asset(*knowledge_base(ctx), asset_id, row_limit).to_json();
    });
}

// Both writes, recording and finalizing, go through the catalog service, while listing and
// deleting use the store directly. Rules about a promotion's content therefore belong in the
// service.
void register_promotion_commands(CommandRegistry& registry) {
    registry.add("upsert_catalog_zone_promotion", [](const CommandContext& ctx, const Args& args) -> Json {
        auto input = args.required<memory::ZonePromotionInput>("input");
        // An omitted flag means false and so selects upsert. Only an explicit true selects the
        // create mode.
        const bool create = args.optional<bool>("create").value_or(false);
        return catalog::record_zone_promotion(*knowledge_base(ctx), input,
                                              create ? catalog::PromotionWrite::create : catalog::PromotionWrite::upsert);
    });
    registry.add("list_catalog_zone_promotions", [](const CommandContext& ctx, const Args& args) -> Json {
        // The dataset filter is optional here, so a call with no arguments still works: it passes
        // an empty filter and a limit of 200.
        auto dataset_id = args.optional<std::string>("datasetId");
        auto limit = args.optional<std::int64_t>("limit").value_or(200);
        return records(memory::list_catalog_zone_promotions(*knowledge_base(ctx), dataset_id, limit));
    });
    registry.add("delete_catalog_zone_promotion", [](const CommandContext& ctx, const Args& args) -> Json {
        auto promotion_id = args.required<std::string>("promotionId");
        return memory::delete_catalog_zone_promotion(*knowledge_base(ctx), promotion_id);
    });
    registry.add("finalize_zone_promotion", [](const CommandContext& ctx, const Args& args) -> Json {
        auto input = args.required<catalog::FinalizeZonePromotionInput>("input");
        return catalog::finalize_zone_promotion(*knowledge_base(ctx), input);
    });
}

void register_lineage_commands(CommandRegistry& registry) {
    registry.add("list_column_lineage_events", [](const CommandContext& ctx, const Args& args) -> Json {
        auto dataset_id = args.required<std::string>("datasetId");
        // The dataset is required but the column only narrows the request; when omitted it is
        // passed as an empty optional.
        auto column_name = args.optional<std::string>("columnName");
        auto limit = args.optional<std::int64_t>("limit").value_or(200);
        return records(memory::list_column_lineage_events(*knowledge_base(ctx), dataset_id, column_name, limit));
    });
    registry.add("column_lineage_diff", [](const CommandContext& ctx, const Args& args) -> Json {
        // The two run ids have the same type, so the compiler cannot catch a swap. Keep before
        // ahead of after in the call below, or the diff is asked for in the other direction.
        auto before = args.required<std::string>("beforeRunId");
        auto after = args.required<std::string>("afterRunId");
        // This default is 1000, five times the 200 used by the list commands here, so changing one
        // does not change the other.
        auto limit = args.optional<std::int64_t>("limit").value_or(1000);
        return memory::column_lineage_diff(*knowledge_base(ctx), before, after, limit);
    });
}

void register_lake_commands(CommandRegistry& registry) {
    registry.add("upsert_ingest_registration", [](const CommandContext& ctx, const Args& args) -> Json {
        auto input = args.required<catalog::IngestRegistrationArgs>("registration");
        return catalog::register_ingest(*knowledge_base(ctx), input);
    });
    registry.add("auto_register_bronze_from_active_engine", [](const CommandContext& ctx, const Args& args) -> Json {
        // Optional, and passed on without a default, so a caller that sends no epoch stays
        // distinguishable from one that sends 0.
        const auto epoch = args.optional<std::uint64_t>("clientSessionEpoch");
        // Takes the application state, not a knowledge base, because the work starts from the
        // active engine. This handler therefore makes no knowledge base lookup itself.
        return catalog::auto_register_bronze_from_active_engine(*ctx.app, epoch).to_json();
    });
    registry.add("lake_provision", [](const CommandContext& ctx, const Args& args) -> Json {
        auto input = args.required<catalog::LakeProvisionInput>("input");
        // Provisioning answers with a list, which records turns into JSON like the results of the
        // list commands.
        return records(catalog::lake_provision(*knowledge_base(ctx), input));
    });
    registry.add("enqueue_lake_publish_proposal", [](const CommandContext& ctx, const Args& args) -> Json {
        auto table_name = args.required<std::string>("tableName");
        // This command and the audit export below name kDatabaseNotReady, where the other catalog
        // handlers leave the helper's second argument at its default. Keep that difference when
        // copying a handler.
        return catalog::enqueue_lake_publish_proposal(*knowledge_base(ctx, kDatabaseNotReady), table_name);
    });
    registry.add("export_outcome_audit_jsonl", [](const CommandContext& ctx, const Args& args) -> Json {
        auto target_path = args.required<std::string>("targetPath");
        return catalog::export_outcome_audit_jsonl(*knowledge_base(ctx, kDatabaseNotReady), target_path);
    });
}

}  // namespace

// Ties the file-local groups to the registry. Each group only adds its own names and uses nothing
// from another, so a new group needs just one more call here.
void register_catalog_commands(CommandRegistry& registry) {
    register_dataset_commands(registry);
    register_asset_commands(registry);
    register_promotion_commands(registry);
    register_lineage_commands(registry);
    register_lake_commands(registry);
}

}  // namespace varnoth
