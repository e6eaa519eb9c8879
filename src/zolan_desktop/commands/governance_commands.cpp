// Governance records (policy tags and assignments, masking transforms, access grants), the
// lineage coverage report and the governance export. Arguments are read before the knowledge base
// is looked at, as the dispatcher decodes them first.
#include "bi/governance_export.hpp"
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "memory/catalog_store.hpp"
#include "memory/governance_store.hpp"
#include "memory/knowledge_base.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

// Each handler follows one path: decode the arguments, find the knowledge base, make one call on
// the governance store. The handle from knowledge_base is a temporary that lives to the end of the
// full expression, so it outlasts both the store call and the JSON conversion wrapped around it.
void register_policy_tag_commands(CommandRegistry& registry) {
    registry.add("upsert_policy_tag", [](const CommandContext& ctx, const Args& args) -> Json {
        auto tag_id = args.required<std::string>("tagId");
        auto name = args.required<std::string>("name");
        auto description = args.optional<std::string>("description");
        // Decoded ahead of the knowledge base lookup like the other arguments. Absent, null or
        // false gives upsert; only an explicit true gives create.
        const auto mode = save_mode(args);
        return memory::record_to_json(
            memory::upsert_policy_tag(*knowledge_base(ctx, kDatabaseNotReady), tag_id, name, description, mode));
    });
    registry.add("list_policy_tags", [](const CommandContext& ctx, const Args& args) -> Json {
        // Without a limit 200 rows are asked for. A sent 5000 or -1 becomes 1000, and 0 stays 0.
        auto limit = bounded_list_limit(args.optional<std::int64_t>("limit").value_or(200), 1000);
        return records(memory::list_policy_tags(*knowledge_base(ctx, kDatabaseNotReady), limit));
    });
    registry.add("assign_dataset_policy_tag", [](const CommandContext& ctx, const Args& args) -> Json {
        auto dataset_id = args.required<std::string>("datasetId");
        auto tag_id = args.required<std::string>("tagId");
        // Stays an empty optional when not sent and is passed on as such, so the store can tell an
        // assignment without a column from one that names a column.
        auto column_name = args.optional<std::string>("columnName");
        memory::assign_dataset_policy_tag(*knowledge_base(ctx, kDatabaseNotReady), dataset_id, tag_id, column_name);
        // Success is answered with JSON null; a caller that wants to see the assignment asks
        // list_dataset_policy_tags.
        return nullptr;
    });
    registry.add("list_dataset_policy_tags", [](const CommandContext& ctx, const Args& args) -> Json {
        auto dataset_id = args.required<std::string>("datasetId");
        return records(memory::list_dataset_policy_tags(*knowledge_base(ctx, kDatabaseNotReady), dataset_id));
    });
}

void register_transform_and_grant_commands(CommandRegistry& registry) {
    registry.add("upsert_masking_transform", [](const CommandContext& ctx, const Args& args) -> Json {
        // Filled one field at a time so the keys are decoded in this order: with both name and
        // technique missing, name is the one reported.
        memory::MaskingTransformInput input;
        input.transform_id = args.required<std::string>("transformId");
        input.name = args.required<std::string>("name");
        input.technique = args.required<std::string>("technique");
        // The configuration travels as JSON text, not as a nested object, and is not parsed in
        // this handler.
        input.config_json = args.required<std::string>("configJson");
        input.pipeline_id = args.optional<std::string>("pipelineId");
        return memory::record_to_json(
            memory::upsert_masking_transform(*knowledge_base(ctx, kDatabaseNotReady), input));
    });
    registry.add("list_masking_transforms", [](const CommandContext& ctx, const Args& args) -> Json {
        auto limit = bounded_list_limit(args.optional<std::int64_t>("limit").value_or(200), 1000);
        return records(memory::list_masking_transforms(*knowledge_base(ctx, kDatabaseNotReady), limit));
    });
    registry.add("upsert_acl_grant", [](const CommandContext& ctx, const Args& args) -> Json {
        memory::AclGrantInput input;
        input.grant_id = args.required<std::string>("grantId");
        input.scope = args.required<std::string>("scope");
        input.scope_id = args.required<std::string>("scopeId");
        input.principal = args.required<std::string>("principal");
        input.level = args.required<std::string>("level");
        return memory::record_to_json(memory::upsert_acl_grant(*knowledge_base(ctx, kDatabaseNotReady), input));
    });
    registry.add("list_acl_grants", [](const CommandContext& ctx, const Args& args) -> Json {
        // The two filters are independent here: either may be sent without the other, and with
        // neither the store receives two empty optionals.
        auto scope = args.optional<std::string>("scope");
        auto scope_id = args.optional<std::string>("scopeId");
        return records(memory::list_acl_grants(*knowledge_base(ctx, kDatabaseNotReady), scope, scope_id));
    });
}

void register_export_commands(CommandRegistry& registry) {
    // Reads no arguments, hence the unnamed Args. The result is returned as it comes, without
    // records or record_to_json.
    registry.add("check_lineage_coverage", [](const CommandContext& ctx, const Args&) -> Json {
        return memory::check_lineage_coverage(*knowledge_base(ctx, kDatabaseNotReady));
    });
    registry.add("export_governance_catalog", [](const CommandContext& ctx, const Args&) -> Json {
        return bi::export_governance_catalog(*knowledge_base(ctx, kDatabaseNotReady));
    });
}

}  // namespace

// The only function here visible outside the file. The helpers sit in the unnamed namespace, so a
// command added in a new helper is reachable only once that helper is called from this list.
void register_governance_commands(CommandRegistry& registry) {
    register_policy_tag_commands(registry);
    register_transform_and_grant_commands(registry);
    register_export_commands(registry);
}

}  // namespace varnoth
