// Engine sessions and query execution.
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "sessions/connector_catalog.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

void register_sessions_commands(CommandRegistry& registry) {
    registry.add("list_connectors", [](const CommandContext&, const Args&) -> Json {
        Json list = Json::array();
        for (const auto& connector : list_connectors()) list.push_back(connector.to_json());
        return list;
    });
}

}  // namespace varnoth
