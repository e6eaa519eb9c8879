// Data quality: the profile commands.
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "quality/profile_service.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

void register_quality_commands(CommandRegistry& registry) {
    // The payload is returned as a JSON string holding the stored text.
    registry.add("profile_data_source", [](const CommandContext& ctx, const Args& args) -> Json {
        return quality::profile_data_source(*ctx.app, args.required<std::string>("schemaJson"),
                                            args.optional<quality::ProfileOptionsArg>("options"));
    });
    registry.add("get_data_profile", [](const CommandContext& ctx, const Args& args) -> Json {
        auto payload = quality::get_data_profile(*ctx.app, args.required<std::string>("schemaJson"));
        return payload ? Json(*payload) : Json(nullptr);
    });
}

}  // namespace varnoth
