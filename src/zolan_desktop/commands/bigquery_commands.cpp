// BigQuery connection commands: configure the engine from the connection dialog's fields.
#include "app/app_state.hpp"
#include "bigquery/bigquery_connection.hpp"
#include "commands/engine_installs.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

// Registers one command that gathers three required strings, configures the engine on the
// application state and answers with the result as JSON.
void register_bigquery_commands(CommandRegistry& registry) {
    // The wrapper emits its event after this handler returns, so a configuration that throws
    // announces nothing.
    registry.add("configure_bigquery_engine", announcing_install([](const CommandContext& ctx, const Args& args) -> Json {
        BigQueryBatchParams params{args.required<std::string>("projectId"), args.required<std::string>("datasetId"),
                                   args.required<std::string>("serviceAccountKey")};
        return Json(configure_bigquery_engine(*ctx.app, params));
    }));
}

}  // namespace varnoth
