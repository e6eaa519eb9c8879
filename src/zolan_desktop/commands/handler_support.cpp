/*
 * Holds the shared front end of the command handlers: it finds the knowledge base, settles which
 * workspace a command addresses and decodes arguments that need more than one typed read. Failures
 * leave as exceptions, so handlers use the results without checking them.
 */
#include "commands/handler_support.hpp"

#include "common/error.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_context.hpp"
#include "memory/knowledge_base.hpp"

namespace varnoth {

KnowledgeBaseRef knowledge_base(const CommandContext& ctx, std::string_view not_ready_message) {
    // A missing app, a missing slot and an empty slot all end as null here, so callers meet one
    // NotReady.
    KnowledgeBaseRef kb = ctx.app && ctx.app->knowledge_base ? ctx.app->knowledge_base->get() : nullptr;
    if (!kb) throw NotReady(std::string(not_ready_message));
    return kb;
}

std::string workspace_of(const KnowledgeBase& kb, const std::optional<std::string>& workspace_id) {
    return workspace_id ? *workspace_id : kb.get_active_workspace_id();
}

std::string workspace_of(const KnowledgeBase& kb, const Args& args) {
    return workspace_of(kb, args.optional<std::string>("workspaceId"));
}

std::vector<std::string> required_strings(const Args& args, std::string_view key) {
    const Json value = args.required<Json>(key);
    if (!value.is_array()) args.fail(key, "invalid type: " + describe_json_value(value) + ", expected a sequence");
    std::vector<std::string> out;
    for (const Json& item : value) {
        // One bad item refuses the whole list: ["a", 1] fails at the 1. An empty array passes and
        // gives an empty vector.
        if (!item.is_string()) args.fail(key, "invalid type: " + describe_json_value(item) + ", expected a string");
        out.push_back(item.get<std::string>());
    }
    return out;
}

memory::SaveMode save_mode(const Args& args) {
    return args.optional<bool>("create").value_or(false) ? memory::SaveMode::create : memory::SaveMode::upsert;
}

}  // namespace varnoth
