// SQL dry runs on the active engine.
#include "app/app_state.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "dry_run/dry_run.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

void register_dry_run_commands(CommandRegistry& registry) {
    registry.add("dry_run_sql", [](const CommandContext& ctx, const Args& args) -> Json {
        // "schema" stays a required argument; the engine's kind, not a caller's schema, decides.
        (void)args.required<std::string>("schema");
        return dry_run_sql(*ctx.app, args.required<std::string>("sql")).to_json();
    });
}

}  // namespace varnoth
