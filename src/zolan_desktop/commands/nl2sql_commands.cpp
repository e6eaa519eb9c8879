// Natural-language to SQL: the validation commands the page calls before it runs generated SQL,
// and the generation road of the Ask screen.
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "nl2sql/soft_warnings.hpp"
#include "nl2sql/sql_generation.hpp"
#include "nl2sql/sql_stream.hpp"
#include "nl2sql/sql_validation.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

GenerateSqlInput generation_input(const Args& args) {
    return GenerateSqlInput{args.required<ChatTranscript>("messages").messages, args.required<std::string>("schema"),
                            args.optional<std::string>("decompositionPlan"), args.optional<bool>("compactSchema"),
                            args.optional<std::string>("analysisMode")};
}

}  // namespace

void register_nl2sql_commands(CommandRegistry& registry) {
    registry.add("validate_sql_plan", [](const CommandContext&, const Args& args) -> Json {
        return validate_sql_plan(args.required<std::string>("sql"), args.required<std::string>("schema")).to_json();
    });
    registry.add("validate_generated_sql", [](const CommandContext&, const Args& args) -> Json {
        return validate_generated_sql(args.required<std::string>("responseText"), args.required<std::string>("schema"),
                                      args.optional<std::string>("analysisMode"))
            .to_json();
    });
    registry.add("generate_sql", [](const CommandContext& ctx, const Args& args) -> Json {
        return generate_sql(*ctx.app, *ctx.llm, generation_input(args));
    });
    registry.add("generate_sql_stream", [](const CommandContext& ctx, const Args& args) -> Json {
        GenerateSqlInput input = generation_input(args);
        return generate_sql_stream(*ctx.app, *ctx.llm, ctx.events, args.required<std::string>("requestId"), input);
    });
}

}  // namespace varnoth
