// Sign-in through the identity broker: the providers offered, the interactive sign-in, the
// current session and sign-out.
#include "app/app_state.hpp"
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "identity/oidc/identity_sessions.hpp"
#include "identity/oidc/oidc_config.hpp"
#include "memory/knowledge_base.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

void register_signin_commands(CommandRegistry& registry) {
    registry.add("identity_list_providers", [](const CommandContext&, const Args&) -> Json {
        return oidc::list_providers();
    });
    // Waits up to minutes for the browser's redirect: that wait must not hold a pool worker.
    registry.add_on_own_thread("identity_sign_in_with", [](const CommandContext& ctx, const Args& args) -> Json {
        auto provider = args.required<std::string>("provider");
        auto slot = ctx.app ? ctx.app->knowledge_base : nullptr;
        return memory::record_to_json(oidc::identity_sessions()->sign_in_with(slot, provider));
    });
    registry.add("identity_current_session", [](const CommandContext& ctx, const Args&) -> Json {
        auto row = oidc::identity_sessions()->current_session(*knowledge_base(ctx));
        return row ? memory::record_to_json(*row) : Json();
    });
    registry.add("identity_sign_out", [](const CommandContext& ctx, const Args&) -> Json {
        oidc::identity_sessions()->sign_out(*knowledge_base(ctx));
        return nullptr;
    });
}

}  // namespace varnoth
