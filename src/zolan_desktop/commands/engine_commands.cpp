// Commands of the embedded engines: shadow validation of SQL against the active engine's schema.
#include "app/app_state.hpp"
#include "commands/registrars.hpp"
#include "common/error.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "query_engine/embedded/shadow_validation.hpp"
#include "query_engine/engine.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {
namespace {

// The command rejects with the failure object itself; the dispatcher carries a rejection as text,
// so the text is that object's compact JSON.
class ShadowValidationRejected : public Error {
public:
    explicit ShadowValidationRejected(const ShadowValidationError& error)
        : Error(compact_json(error.to_json())) {}
};

Json shadow_validate_sql(const CommandContext& ctx, const Args& args) {
    const std::string sql = args.required<std::string>("sql");
    EngineRef engine = ctx.app->active_engine->get();  // copied; the slot is not held while planning
    ShadowValidationOutcome outcome = validate_sql_against_engine(engine.get(), sql);
    if (auto* error = std::get_if<ShadowValidationError>(&outcome)) throw ShadowValidationRejected(*error);
    return std::get<ShadowValidationOk>(outcome).to_json();
}

}  // namespace

void register_engine_commands(CommandRegistry& registry) {
    registry.add("shadow_validate_sql", shadow_validate_sql);
}

}  // namespace varnoth
