#include "commands/registrars.hpp"
#include "dispatch/command_registry.hpp"

namespace varnoth {

void register_all_commands(CommandRegistry& registry) {
    register_shell_commands(registry);
    register_sessions_commands(registry);
    register_sync_commands(registry);
}

}  // namespace varnoth
