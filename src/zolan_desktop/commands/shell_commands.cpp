// The shell's own two commands, both answered on the calling thread.
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

void register_shell_commands(CommandRegistry& registry) {
    registry.add("greet", [](const CommandContext&, const Args& args) -> Json {
        return "Hello, " + args.required<std::string>("name") + "! You've been greeted from the Varnoth back end!";
    });
    registry.add("glue_catalog_feature_enabled", [](const CommandContext&, const Args&) -> Json { return true; });
}

}  // namespace varnoth
