#include "commands/registrars.hpp"
#include "dispatch/command_registry.hpp"

namespace varnoth {

void register_all_commands(CommandRegistry& registry) {
    register_shell_commands(registry);
}

}  // namespace varnoth
