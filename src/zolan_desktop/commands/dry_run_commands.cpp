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
        return dry_run_sql(*ctx.app, args.required<std::string>("sql"), args.required<std::string>("schema")).to_json();
    });
}

}  // namespace varnoth
