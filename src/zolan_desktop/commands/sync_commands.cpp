// Workspace sync and operational extras.
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "sync/local_llm_status.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

void register_sync_commands(CommandRegistry& registry) {
    registry.add("get_local_llm_productization_status", [](const CommandContext&, const Args&) -> Json {
        return get_local_llm_productization_status().to_json();
    });
}

}  // namespace varnoth
