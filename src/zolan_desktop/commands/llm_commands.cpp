// The LLM settings page: settings, usage statistics, budget status, model lists, the connection
// test and the local-model download button.
#include "app/app_state.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "llm/budget_status.hpp"
#include "llm/llm_settings.hpp"
#include "llm/llm_state.hpp"
#include "llm/provider_probe.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/llm_usage_store.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

// Connects the settings page to the LLM state in ctx.llm and to the usage figures in the knowledge
// base. A typical handler takes its named arguments, calls one function and returns the result as
// JSON, or null where there is nothing to report. Settings and provider calls work on ctx.llm,
// while the usage and budget figures draw on the knowledge base.
void register_llm_commands(CommandRegistry& registry) {
    registry.add("get_llm_config", [](const CommandContext& ctx, const Args&) -> Json {
        return get_llm_config(*ctx.llm).to_json();
    });
    registry.add("update_llm_config", [](const CommandContext& ctx, const Args& args) -> Json {
        // The argument is converted to LlmConfig before the call, so a malformed config fails with
        // the settings untouched.
        update_llm_config(*ctx.llm, args.required<LlmConfig>("newConfig"));
        return nullptr;
    });
    registry.add("get_token_usage_stats", [](const CommandContext& ctx, const Args& args) -> Json {
        const auto kb = ctx.app->require_knowledge_base();
        return memory::record_to_json(
            memory::get_llm_usage_stats(*kb, args.optional<std::string>("period").value_or("week")));
    });
    registry.add("get_llm_budget_status", [](const CommandContext& ctx, const Args&) -> Json {
        // A plain get, not require_knowledge_base: with none open, a null pointer is passed on
        // instead of the command failing here.
        const auto kb = ctx.app->knowledge_base->get();
        return get_llm_budget_status(*ctx.llm, kb.get()).to_json();
    });
    registry.add("fetch_available_models", [](const CommandContext& ctx, const Args& args) -> Json {
        // Works from the config sent with the call, which need not be saved first; the connection
        // test below gets only ctx.llm.
        return fetch_available_models(*ctx.llm, args.required<LlmConfig>("config"));
    });
    registry.add("test_llm_connection", [](const CommandContext& ctx, const Args&) -> Json {
        return test_llm_connection(*ctx.llm);
    });
    registry.add("download_local_model", [](const CommandContext&, const Args& args) -> Json {
        download_local_model(args.required<std::string>("model"));
    });
}

}  // namespace varnoth
