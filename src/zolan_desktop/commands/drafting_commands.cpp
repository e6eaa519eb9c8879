// Model drafting: the wrangle, quality-rule and mapping forms.
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "drafting/form_drafts.hpp"

namespace varnoth {

void register_drafting_commands(CommandRegistry& registry) {
    using namespace drafting;
    registry.add("draft_wrangle_patch_from_nl", [](const CommandContext& ctx, const Args& args) -> Json {
        auto intent = args.required<std::string>("intent");
        auto context = args.required<WrangleDraftContext>("context");
        return draft_wrangle_patch_from_nl(ModelAccess::from(*ctx.app, *ctx.llm), intent, context).to_json();
    });
    registry.add("draft_dq_rule_from_nl", [](const CommandContext& ctx, const Args& args) -> Json {
        auto intent = args.required<std::string>("intent");
        auto context = args.optional<DqRuleDraftContext>("context");
        return draft_dq_rule_from_nl(ModelAccess::from(*ctx.app, *ctx.llm), intent, context).to_json();
    });
    registry.add("draft_mapping_from_nl", [](const CommandContext& ctx, const Args& args) -> Json {
        auto intent = args.required<std::string>("intent");
        auto context = args.required<MappingDraftContext>("context");
        return draft_mapping_from_nl(ModelAccess::from(*ctx.app, *ctx.llm), intent, context).to_json();
    });
}

}  // namespace varnoth
