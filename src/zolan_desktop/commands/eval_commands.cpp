// The stored NL-to-SQL evaluation cases and their runs, by direct command calls.
#include "app/app_state.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "memory/eval_case_store.hpp"
#include "memory/knowledge_base.hpp"
#include "nl2sql/eval_run.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

// Registers commands that store, list and run evaluation cases; storing and listing use the
// knowledge base directly, while a run gets the application state and model client.
void register_eval_commands(CommandRegistry& registry) {
    registry.add("upsert_eval_case", [](const CommandContext& ctx, const Args& args) -> Json {
        // Decoded in full before the knowledge base is required, so a malformed case is met first.
        auto eval_case = memory::record_from_json<memory::NlSqlEvalCase>(args.required<Json>("case"));
        memory::upsert_eval_case(*ctx.app->require_knowledge_base(), eval_case);
        return nullptr;
    });
    registry.add("list_eval_cases", [](const CommandContext& ctx, const Args&) -> Json {
        // Starts as an array because a default Json is null; with no cases the answer is [].
        Json list = Json::array();
        for (const auto& c : memory::list_eval_cases(*ctx.app->require_knowledge_base())) list.push_back(c);
        return list;
    });
    registry.add("run_eval_case", [](const CommandContext& ctx, const Args& args) -> Json {
        return run_eval_case(*ctx.app, *ctx.llm, args.required<std::string>("caseId"), args.required<std::string>("runTag"))
            .to_json();
    });
}

}  // namespace varnoth
