// Data quality: the profile commands, the PII tags and schema drift.
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/quality_store.hpp"
#include "quality/drift_service.hpp"
#include "quality/pii_tags.hpp"
#include "quality/profile_service.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {
namespace {

Json tag_list(const std::vector<memory::PiiColumnTag>& tags) {
    Json out = Json::array();
    for (const auto& tag : tags) out.push_back(memory::record_to_json(tag));
    return out;
}

void register_pii_commands(CommandRegistry& registry) {
    registry.add("scan_pii", [](const CommandContext&, const Args& args) -> Json {
        return memory::record_to_json(quality::scan_schema_for_pii(args.required<std::string>("profileKey"),
                                                                   args.required<std::string>("schemaJson")));
    });
    registry.add("save_pii_scan", [](const CommandContext& ctx, const Args& args) -> Json {
        return tag_list(quality::save_pii_scan(*ctx.app, args.required<quality::PiiScanResult>("scan")));
    });
    registry.add("list_pii_tags", [](const CommandContext& ctx, const Args& args) -> Json {
        auto key = args.optional<std::string>("profileKey");
        return tag_list(memory::list_pii_tags(*knowledge_base(ctx, "Knowledge base not initialized"), key));
    });
    registry.add("delete_pii_tag", [](const CommandContext& ctx, const Args& args) -> Json {
        auto profile = args.required<std::string>("profileKey");
        auto table = args.required<std::string>("tableName");
        auto column = args.required<std::string>("columnName");
        memory::delete_pii_tag(*knowledge_base(ctx, "Knowledge base not initialized"), profile, table, column);
        return nullptr;
    });
}

void register_drift_commands(CommandRegistry& registry) {
    registry.add("snapshot_schema", [](const CommandContext& ctx, const Args& args) -> Json {
        auto profile = args.required<std::string>("profileKey");
        auto schema = args.required<std::string>("schemaJson");
        return memory::record_to_json(quality::snapshot_schema(*ctx.app, profile, schema));
    });
    registry.add("detect_schema_drift", [](const CommandContext& ctx, const Args& args) -> Json {
        auto profile = args.required<std::string>("profileKey");
        auto current = args.required<std::string>("currentSchemaJson");
        return quality::detect_schema_drift(*ctx.app, profile, current).to_json();
    });
}

}  // namespace

void register_quality_commands(CommandRegistry& registry) {
    // The payload is returned as a JSON string holding the stored text.
    registry.add("profile_data_source", [](const CommandContext& ctx, const Args& args) -> Json {
        return quality::profile_data_source(*ctx.app, args.required<std::string>("schemaJson"),
                                            args.optional<quality::ProfileOptionsArg>("options"));
    });
    registry.add("get_data_profile", [](const CommandContext& ctx, const Args& args) -> Json {
        auto payload = quality::get_data_profile(*ctx.app, args.required<std::string>("schemaJson"));
        return payload ? Json(*payload) : Json(nullptr);
    });
    register_pii_commands(registry);
    register_drift_commands(registry);
}

}  // namespace varnoth
