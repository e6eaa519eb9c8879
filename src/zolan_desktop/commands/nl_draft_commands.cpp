// The log of natural-language drafts made by the drafting forms.
#include "app/app_state.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/nl_draft_store.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

// Records a draft when it is made, records later what became of it, and lists recent drafts of one
// kind. The draftId given with the seed is what the outcome call uses to name the same draft, so
// the page must keep it between the two. Every handler needs an open knowledge base.
void register_nl_draft_commands(CommandRegistry& registry) {
    registry.add("record_nl_draft_seed", [](const CommandContext& ctx, const Args& args) -> Json {
        // Filled by position, so the order must match NlDraftSeed; only the warnings and the model
        // may be missing.
        memory::NlDraftSeed seed{args.required<std::string>("draftId"),         args.required<std::string>("kind"),
                                 args.required<std::string>("intent"),          args.required<std::string>("generatedJson"),
                                 args.optional<std::string>("warningsJson"), args.optional<std::string>("model")};
        memory::record_nl_draft(*ctx.app->require_knowledge_base(), seed);
        return nullptr;
    });
    registry.add("record_nl_draft_outcome", [](const CommandContext& ctx, const Args& args) -> Json {
        memory::record_nl_draft_outcome(*ctx.app->require_knowledge_base(), args.required<std::string>("draftId"),
                                        args.required<std::string>("outcome"));
        return nullptr;
    });
    registry.add("list_recent_nl_drafts", [](const CommandContext& ctx, const Args& args) -> Json {
        std::string kind = args.required<std::string>("kind");
        auto limit = args.optional<std::int64_t>("limit");
        // Starts as an array because a default Json is null: with no drafts the page gets [].
        Json list = Json::array();
        for (const auto& row : memory::list_recent_nl_drafts(*ctx.app->require_knowledge_base(), kind, limit))
            list.push_back(row);
        return list;
    });
}

}  // namespace varnoth
