// Analysis artifacts: saved notebooks, the script registration check, question runs and the
// chart specs attached to them; the syntax check, Python runs, the interpreter probe, venvs and packages;
// forecasts; the insight catalog; the dashboard narrative. Arguments are read before the knowledge base is looked at.
#include "analytics/advanced_forecast.hpp"
#include "analytics/insight_catalog.hpp"
#include "analytics/narrative.hpp"
#include "analytics/python_checks.hpp"
#include "analytics/python_execution.hpp"
#include "analytics/python_env.hpp"
#include "analytics/registration_check.hpp"
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/notebook_store.hpp"
#include "memory/question_run_store.hpp"
#include "memory/workspace_docs_store.hpp"
#include "proposals/question_runs.hpp"
#include "workspace_docs/insight_specs.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace varnoth {

namespace {

// Used when the caller gives no limit at all.
constexpr std::int64_t kQuestionRunListDefault = 50;
// Upper bound for a limit the caller does give, so one call cannot ask for the whole history of a
// large workspace.
constexpr std::int64_t kQuestionRunListCap = 500;

// The handlers that need the knowledge base pass kDatabaseNotReady to the lookup, unlike the other
// groups in this source, which use its one-argument form.
void register_notebook_commands(CommandRegistry& registry) {
    registry.add("save_byoc_notebook", [](const CommandContext& ctx, const Args& args) -> Json {
        // Filled by position, so the order must follow NotebookDraft: name and cellsJson have the
        // same type, and swapping them would still compile. Braces evaluate from left to right, so
        // when both are missing the name is the one reported.
        memory::NotebookDraft draft{args.optional<std::int64_t>("id"), args.required<std::string>("name"),
                                    args.optional<std::string>("description"), args.required<std::string>("cellsJson"),
                                    args.optional<std::string>("workspaceId")};
        return memory::save_byoc_notebook(*knowledge_base(ctx, kDatabaseNotReady), draft);
    });
    registry.add("list_byoc_notebooks", [](const CommandContext& ctx, const Args&) -> Json {
        return records(memory::list_byoc_notebooks(*knowledge_base(ctx, kDatabaseNotReady)));
    });
    registry.add("get_byoc_notebook", [](const CommandContext& ctx, const Args& args) -> Json {
        auto id = args.required<std::int64_t>("id");
        // An id without a notebook is answered through row_or_null instead of being treated as an
        // error here.
        return row_or_null(memory::get_byoc_notebook(*knowledge_base(ctx, kDatabaseNotReady), id));
    });
    registry.add("delete_byoc_notebook", [](const CommandContext& ctx, const Args& args) -> Json {
        auto id = args.required<std::int64_t>("id");
        memory::delete_byoc_notebook(*knowledge_base(ctx, kDatabaseNotReady), id);
        // The command has no result of its own, so null stands for completion; an exception from
        // the store skips this line.
        return nullptr;
    });
    registry.add("test_byoc_registration_sample", [](const CommandContext&, const Args& args) -> Json {
        // Works on the submitted sample alone, with neither the context nor the knowledge base.
        return analytics::check_byoc_registration(args.required<analytics::ByocRegistrationSample>("input"));
    });
}

// Writes go through the proposals layer, while reads go straight to the memory store. A new write
// command that called the store directly would bypass whatever the proposals functions do around
// it.
void register_question_run_commands(CommandRegistry& registry) {
    registry.add("record_question_run", [](const CommandContext& ctx, const Args& args) -> Json {
        // The parameter is itself named "args", so the caller sends {"args": {...}} and not the
        // fields at the top level.
        auto run = args.required<memory::RecordQuestionRunArgs>("args");
        return proposals::record_question_run(*knowledge_base(ctx), run);
    });
    registry.add("finalize_question_run", [](const CommandContext& ctx, const Args& args) -> Json {
        auto outcome = args.required<memory::FinalizeQuestionRunArgs>("args");
        proposals::finalize_question_run(*knowledge_base(ctx), outcome);
        // Finalizing returns nothing to show; a caller that wants the updated run asks for it with
        // get_question_run.
        return nullptr;
    });
    registry.add("get_question_run", [](const CommandContext& ctx, const Args& args) -> Json {
        auto id = args.required<std::string>("questionRunId");
        auto run = memory::get_question_run(*knowledge_base(ctx), id);
        // The explicit Json(nullptr) gives both branches of the conditional one type. An unknown
        // id is a null answer, not an error.
        return run ? run->to_json() : Json(nullptr);
    });
    registry.add("list_question_runs", [](const CommandContext& ctx, const Args& args) -> Json {
        auto workspace_id = args.required<std::string>("workspaceId");
        auto limit = args.optional<std::uint32_t>("limit");
        // Widened to 64 bits before the comparison. A limit of 20 stays 20, 2000 becomes 500, 0
        // stays 0 and an absent one becomes 50, so absent and 0 are different requests.
        const std::int64_t effective = limit ? std::min<std::int64_t>(*limit, kQuestionRunListCap) : kQuestionRunListDefault;
        // Made an array up front, so a workspace without runs answers [] and not null.
        Json list = Json::array();
        for (const auto& run : memory::list_question_runs(*knowledge_base(ctx), workspace_id, effective))
            list.push_back(run.to_json());
        return list;
    });
}

// Attaching goes through the workspace_docs function and the two reads through the memory store. A
// single spec is found by its own id, the list by the question run the specs belong to.
void register_insight_spec_commands(CommandRegistry& registry) {
    registry.add("attach_insight_spec", [](const CommandContext& ctx, const Args& args) -> Json {
        auto spec = args.required<memory::AttachInsightSpecArgs>("args");
        return attach_insight_spec(*knowledge_base(ctx), spec);
    });
    registry.add("get_insight_spec", [](const CommandContext& ctx, const Args& args) -> Json {
        auto id = args.required<std::string>("insightSpecId");
        auto spec = memory::get_insight_spec(*knowledge_base(ctx), id);
        // Null for an unknown id, as with get_question_run.
        return spec ? spec->to_json() : Json(nullptr);
    });
    registry.add("list_insight_specs_for_question_run", [](const CommandContext& ctx, const Args& args) -> Json {
        auto question_run_id = args.required<std::string>("questionRunId");
        Json list = Json::array();
        // No limit is taken or applied here, unlike list_question_runs: the handler converts each
        // spec the store returns.
        for (const auto& spec : memory::list_insight_specs_for_question_run(*knowledge_base(ctx), question_run_id))
            list.push_back(spec.to_json());
        return list;
    });
}

// Each request is converted to its typed form before the analytics function is entered, so a
// malformed one starts no work.
void register_python_check_commands(CommandRegistry& registry) {
    registry.add("validate_code_syntax", [](const CommandContext&, const Args& args) -> Json {
        return analytics::check_code_syntax(args.required<analytics::SyntaxCheckRequest>("request"));
    });
    registry.add("validate_python_runtime", [](const CommandContext&, const Args& args) -> Json {
        return analytics::probe_python_runtime(args.required<analytics::RuntimeProbeRequest>("request"));
    });
    registry.add("execute_python_code", [](const CommandContext& ctx, const Args& args) -> Json {
        // The one handler in this group that hands over the app; the others work from the request
        // alone, so they do not depend on an open knowledge base.
        return analytics::execute_python_code(*ctx.app, args.required<analytics::ExecutePythonCodeRequest>("request"));
    });
    // Creating the environment and installing packages are separate commands, and neither handler
    // calls the other, so the caller has to order them.
    registry.add("create_python_venv", [](const CommandContext&, const Args& args) -> Json {
        return analytics::create_python_venv(args.required<analytics::CreateVenvRequest>("request"));
    });
    registry.add("install_python_packages", [](const CommandContext&, const Args& args) -> Json {
        return analytics::install_python_packages(args.required<analytics::InstallPackagesRequest>("request"));
    });
}

// Both handlers leave the context unused: the series and settings have to come with the request,
// and nothing is looked up in the knowledge base. The results are typed values, turned into Json
// here by to_json().
void register_forecast_commands(CommandRegistry& registry) {
    registry.add("run_timeseries_analysis", [](const CommandContext&, const Args& args) -> Json {
        return analytics::run_timeseries_analysis(args.required<analytics::TimeseriesAnalysisRequest>("request")).to_json();
    });
    registry.add("run_advanced_forecast", [](const CommandContext&, const Args& args) -> Json {
        return analytics::run_advanced_forecast(args.required<analytics::AdvancedForecastRequest>("request")).to_json();
    });
}

void register_insight_catalog_commands(CommandRegistry& registry) {
    registry.add("build_insight_catalog", [](const CommandContext& ctx, const Args& args) -> Json {
        // Read into a variable first, so a missing schemaJson is reported before the knowledge
        // base is asked for.
        auto schema_json = args.required<std::string>("schemaJson");
        return analytics::build_insight_catalog(*knowledge_base(ctx), schema_json);
    });
}

// Takes the app and the language model, not a knowledge base handle, so the handler itself makes
// no check that a database is open.
void register_narrative_commands(CommandRegistry& registry) {
    registry.add("generate_narrative", [](const CommandContext& ctx, const Args& args) -> Json {
        // Both values are plain strings, so swapping them in the call below would compile and send
        // the instructions as the widget data.
        auto widgets = args.required<std::string>("widgetsContext");
        auto direction = args.required<std::string>("narrativePrompt");
        return analytics::generate_narrative(*ctx.app, *ctx.llm, widgets, direction);
    });
}

}  // namespace

// The single entry point of these groups. The group functions sit in an unnamed namespace and
// cannot be called from elsewhere, so a new group stays unregistered until it is called here.
void register_analytics_commands(CommandRegistry& registry) {
    register_notebook_commands(registry);
    register_question_run_commands(registry);
    register_insight_spec_commands(registry);
    register_python_check_commands(registry);
    register_forecast_commands(registry);
    register_insight_catalog_commands(registry);
    register_narrative_commands(registry);
}

}  // namespace varnoth
