// Natural-language to SQL: the validation commands the page calls before it runs generated SQL.
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "nl2sql/soft_warnings.hpp"
#include "nl2sql/sql_validation.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

void register_nl2sql_commands(CommandRegistry& registry) {
    registry.add("validate_sql_plan", [](const CommandContext&, const Args& args) -> Json {
        return validate_sql_plan(args.required<std::string>("sql"), args.required<std::string>("schema")).to_json();
    });
    registry.add("validate_generated_sql", [](const CommandContext&, const Args& args) -> Json {
        return validate_generated_sql(args.required<std::string>("responseText"), args.required<std::string>("schema"),
                                      args.optional<std::string>("analysisMode"))
            .to_json();
    });
}

}  // namespace varnoth
