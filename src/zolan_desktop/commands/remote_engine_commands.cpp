// Trino and MongoDB connection commands: configure the engine from the connection dialog's fields.
#include "app/app_state.hpp"
#include "commands/engine_installs.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "remote_engines/remote_engine_connections.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

// Both handlers pass through announcing_install before they are registered, so the registry holds
// the wrapped handler, not the bare lambda.
void register_remote_engine_commands(CommandRegistry& registry) {
    registry.add("configure_trino_engine", announcing_install([](const CommandContext& ctx, const Args& args) -> Json {
        TrinoSettings settings;
        settings.host = args.required<std::string>("host");
        // Read as a 16-bit unsigned value, the range of a TCP port: 0 to 65535.
        settings.port = args.required<uint16_t>("port");
        settings.catalog = args.required<std::string>("catalog");
        settings.schema = args.required<std::string>("schema");
        // User and password are optional, each on its own. One that was not sent stays an empty
        // optional, distinct from an empty string.
        settings.user = args.optional<std::string>("username");
        settings.password = args.optional<std::string>("password");
        return Json(configure_trino_engine(*ctx.app, settings));
    }));
    registry.add("configure_mongodb_engine", announcing_install([](const CommandContext& ctx, const Args& args) -> Json {
        // MongoDB takes its connection details as one URI, so there are no separate host, port or
        // user fields as for Trino. The database is still required as its own argument.
        return Json(configure_mongodb_engine(*ctx.app, args.required<std::string>("connectionUri"),
                                             args.required<std::string>("database")));
    }));
}

}  // namespace varnoth
