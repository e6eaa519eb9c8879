// Commands of the embedded engines: shadow validation of SQL against the active engine's schema.
#include "app/app_state.hpp"
#include "commands/registrars.hpp"
#include "common/error.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "dispatch/value_rejection.hpp"
#include "query_engine/embedded/shadow_validation.hpp"
#include "query_engine/engine.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {
namespace {

Json shadow_validate_sql(const CommandContext& ctx, const Args& args) {
    const std::string sql = args.required<std::string>("sql");
    EngineRef engine = ctx.app->active_engine->get();  // copied; the slot is not held while planning
    ShadowValidationOutcome outcome = validate_sql_against_engine(engine.get(), sql);
    // The rejection is the failure object itself, not a message.
    if (auto* error = std::get_if<ShadowValidationError>(&outcome)) throw ValueRejection(error->to_json());
    return std::get<ShadowValidationOk>(outcome).to_json();
}

}  // namespace

void register_engine_commands(CommandRegistry& registry) {
    registry.add("shadow_validate_sql", shadow_validate_sql);
}

}  // namespace varnoth
