// Natural-language to SQL: the validation commands the page calls before it runs generated SQL,
// and the generation road of the Ask screen.
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "app/app_state.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/nl2sql_store.hpp"
#include "nl2sql/conversational_answer.hpp"
#include "nl2sql/decomposition.hpp"
#include "nl2sql/reasoned_generation.hpp"
#include "nl2sql/schema_grounding.hpp"
#include "nl2sql/soft_warnings.hpp"
#include "nl2sql/sql_generation.hpp"
#include "nl2sql/sql_stream.hpp"
#include "nl2sql/sql_validation.hpp"
#include "sessions/bound_engine.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

// Maps the page's SQL commands onto the validators, the generators, the trace store and the
// analysis functions, with results returned as JSON. The plain and the streaming generator share
// one argument reader, so both take the same five names; the reasoning generator reads those five
// and three more of its own. Validation depends on the engine active at the time of the call, and
// the decomposed run binds itself to one engine. Trace lookups and feedback need an open knowledge
// base.
GenerateSqlInput generation_input(const Args& args) {
    return GenerateSqlInput{args.required<ChatTranscript>("messages").messages, args.required<std::string>("schema"),
                            args.optional<std::string>("decompositionPlan"), args.optional<bool>("compactSchema"),
                            args.optional<std::string>("analysisMode")};
}

// Turns a lookup without a match into JSON null, so the page gets an empty answer and not an error
// for an unknown id.
Json trace_view(const std::optional<memory::ReasoningTraceView>& view) { return view ? view->to_json() : Json(nullptr); }

}  // namespace

void register_nl2sql_commands(CommandRegistry& registry) {
    // The active engine decides how the SQL is checked; the page's schema text gives the known
    // tables and columns only (it may be another source's).
    registry.add("validate_sql_plan", [](const CommandContext& ctx, const Args& args) -> Json {
        // The engine is looked up on every call, so the same SQL can be judged differently after
        // the user switches engines.
        return validate_sql_plan(args.required<std::string>("sql"), args.required<std::string>("schema"),
                                 sql_target_of(ctx.app->active_engine->get()))
            .to_json();
    });
    registry.add("validate_generated_sql", [](const CommandContext& ctx, const Args& args) -> Json {
        return validate_generated_sql(args.required<std::string>("responseText"), args.required<std::string>("schema"),
                                      args.optional<std::string>("analysisMode"),
                                      sql_target_of(ctx.app->active_engine->get()))
            .to_json();
    });
    registry.add("generate_sql", [](const CommandContext& ctx, const Args& args) -> Json {
        return generate_sql(*ctx.app, *ctx.llm, generation_input(args));
    });
    registry.add("generate_sql_stream", [](const CommandContext& ctx, const Args& args) -> Json {
        // Read into a local first, so a fault in the shared arguments is reported before a missing
        // requestId. The plain generator needs neither requestId nor ctx.events.
        GenerateSqlInput input = generation_input(args);
        return generate_sql_stream(*ctx.app, *ctx.llm, ctx.events, args.required<std::string>("requestId"), input);
    });
    registry.add("get_reasoning_trace", [](const CommandContext& ctx, const Args& args) -> Json {
        const std::string trace_id = args.required<std::string>("traceId");
        return trace_view(memory::get_reasoning_trace(*ctx.app->require_knowledge_base(), trace_id));
    });
    registry.add("get_latest_reasoning_trace", [](const CommandContext& ctx, const Args& args) -> Json {
        // Looks up by the id of the request, where get_reasoning_trace above wants the id of the
        // trace itself.
        const std::string request_id = args.required<std::string>("requestId");
        return trace_view(memory::get_latest_reasoning_trace_for_request(*ctx.app->require_knowledge_base(), request_id));
    });
    registry.add("record_reasoning_feedback", [](const CommandContext& ctx, const Args& args) -> Json {
        const std::string trace_id = args.required<std::string>("traceId");
        const std::string rating = args.required<std::string>("rating");
        // The comment may be left out, the rating may not; the rating text is passed to the store
        // as sent.
        const auto comment = args.optional<std::string>("comment");
        memory::record_reasoning_trace_feedback(*ctx.app->require_knowledge_base(), trace_id, rating, comment);
        return nullptr;
    });
    registry.add("generate_sql_with_reasoning", [](const CommandContext& ctx, const Args& args) -> Json {
        // The braces fill the members by position, so this order must follow the declaration of
        // ReasonedSqlInput. Omitted options stay empty and no default is chosen here: an absent
        // enableCritic remains distinct from false, and an absent maxIterations from 0.
        ReasonedSqlInput input{args.required<ChatTranscript>("messages").messages,
                               args.required<std::string>("schema"),
                               args.optional<std::string>("decompositionPlan"),
                               args.optional<bool>("compactSchema"),
                               args.optional<std::string>("analysisMode"),
                               args.optional<uint32_t>("maxIterations"),
                               args.optional<bool>("enableCritic"),
                               args.optional<std::string>("requestId")};
        return generate_sql_with_reasoning(*ctx.app, *ctx.llm, input).to_json();
    });
    registry.add("retrieve_schema_context", [](const CommandContext& ctx, const Args& args) -> Json {
        // Gets no LLM state, unlike the decomposition and answering commands below; only the app,
        // the schema text and the question go in.
        return ground_schema_for_question(*ctx.app, args.required<std::string>("schema"),
                                          args.required<std::string>("question"))
            .to_json();
    });
    registry.add("decompose_analysis", [](const CommandContext& ctx, const Args& args) -> Json {
        return decompose_analysis(*ctx.app, *ctx.llm, args.required<std::string>("goal"),
                                  args.required<std::string>("schema"));
    });
    registry.add("execute_decomposed_analysis", [](const CommandContext& ctx, const Args& args) -> Json {
        // Its steps are written for the engine active now; an install while they run stops them.
        const BoundEngine engine = BoundEngine::to_active(*ctx.app, "this analysis");
        // The bound engine is made before the goal and schema are read and is handed down, so the
        // steps do not each look up whichever engine is active by then.
        return execute_decomposed_analysis(*ctx.app, *ctx.llm, args.required<std::string>("goal"),
                                           args.required<std::string>("schema"), engine)
            .to_json();
    });
    // The argument names differ from the other commands here: the question is userQuery and the
    // schema is schemaJson, not schema. The _cmd ending is part of the name the page must call.
    registry.add("answer_conversationally_cmd", [](const CommandContext& ctx, const Args& args) -> Json {
        return answer_conversationally(*ctx.app, *ctx.llm, args.required<std::string>("userQuery"),
                                       args.required<std::string>("schemaJson"));
    });
}

}  // namespace varnoth
