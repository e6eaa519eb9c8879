// Engine sessions and query execution: query jobs, the analytical session, profile activation,
// direct queries, the configure commands and the connector catalogue.
#include "app/app_state.hpp"
#include "commands/handler_support.hpp"
#include "commands/engine_installs.hpp"
#include "commands/registrars.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "identity/desktop_keychain.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/query_job_store.hpp"
#include "query_engine/capabilities.hpp"
#include "sessions/activation.hpp"
#include "sessions/analytical_session.hpp"
#include "sessions/configure_engines.hpp"
#include "sessions/connector_catalog.hpp"
#include "sessions/query_jobs.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace varnoth {

namespace {

// An empty optional becomes JSON null, so a call that yields no job is an ordinary answer for the
// page and not an error.
template <class T>
Json job_or_null(const std::optional<T>& job) {
    return job ? job->to_json() : Json(nullptr);
}

// An empty list gives [] and not null. The parentheses matter: with braces, nlohmann would take
// its initializer-list constructor and wrap the array in a second one.
Json string_list(const std::vector<std::string>& names) { return Json(names); }

// Postgres and Redshift take the same six arguments, so both commands build their settings here.
// The arguments are read one statement at a time, and the first bad one ends the call.
PgEngineSettings pg_settings(const Args& args, bool redshift) {
    PgEngineSettings s;
    s.host = args.required<std::string>("host");
    // The port is asked for as a 16-bit unsigned number, whose range of 0 to 65535 is that of TCP
    // ports.
    s.port = args.required<uint16_t>("port");
    s.database = args.required<std::string>("database");
    s.user = args.required<std::string>("username");
    s.password = args.required<std::string>("password");
    s.ssl_mode = args.required<std::string>("sslMode");
    // The flag comes from the command that was called, not from an argument, so the page picks the
    // engine by command name.
    s.redshift = redshift;
    return s;
}

void register_query_job_commands(CommandRegistry& registry) {
    // The session epoch is optional here and in the retry. When absent it travels on as an empty
    // optional, so the job service can tell "not given" from 0.
    registry.add("submit_query_execution_job", [](const CommandContext& ctx, const Args& args) -> Json {
        return submit_query_execution_job(*ctx.app, args.required<std::string>("sql"),
                                          args.optional<uint64_t>("clientSessionEpoch"))
            .to_json();
    });
    // The two polled views carry the rows: their text is written straight from the result.
    registry.add_text("get_query_execution_job", [](const CommandContext& ctx, const Args& args) -> std::string {
        auto job = get_query_execution_job(*ctx.app, args.required<std::string>("jobId"));
        // A text handler must return finished JSON, so a missing job is the four characters null,
        // the counterpart of job_or_null. An empty string would not be valid JSON.
        return job ? job->to_json_text() : "null";
    });
    // A poll of a job that is about to end answers with its end: a short wait holds one worker
    // of the pool, and spares the caller a whole polling interval.
    registry.add_text("get_query_execution_result", [](const CommandContext& ctx, const Args& args) -> std::string {
        return poll_query_execution_result_text(*ctx.app, args.required<std::string>("jobId"),
                                                std::chrono::milliseconds(10));
    });
    registry.add("cancel_query_execution_job", [](const CommandContext& ctx, const Args& args) -> Json {
        return job_or_null(cancel_query_execution_job(*ctx.app, args.required<std::string>("jobId")));
    });
    registry.add("retry_query_execution_job", [](const CommandContext& ctx, const Args& args) -> Json {
        // A retry is answered with a job, as a submit is. There is no null case here, unlike in
        // the cancel above.
        return retry_query_execution_job(*ctx.app, args.required<std::string>("jobId"),
                                         args.optional<uint64_t>("clientSessionEpoch"))
            .to_json();
    });
    registry.add("list_query_execution_jobs", [](const CommandContext& ctx, const Args& args) -> Json {
        // No default is set here: an absent limit reaches the service as an empty optional. The
        // checkpoint list below fixes its own range instead.
        return json_list(list_query_execution_jobs(*ctx.app, args.optional<uint64_t>("limit")));
    });
    registry.add("list_query_job_checkpoints", [](const CommandContext& ctx, const Args& args) -> Json {
        // This handler looks the knowledge base up before it reads its arguments, so when both are
        // missing the caller gets this message. The reference stays in a local while the query
        // runs.
        KnowledgeBaseRef kb = knowledge_base(ctx, "Database not initialized");
        // An absent limit becomes 200, 0 or -5 becomes 1, and 5000 becomes 1000. The explicit
        // int64_t is needed because the bounds are int literals, and clamp could not deduce one
        // type from mixed arguments.
        int64_t limit = std::clamp<int64_t>(args.optional<int64_t>("limit").value_or(200), 1, 1000);
        return records(memory::list_query_job_checkpoints(*kb, args.required<std::string>("jobId"), limit));
    });
}

void register_session_commands(CommandRegistry& registry) {
    registry.add("get_analytical_session", [](const CommandContext& ctx, const Args&) -> Json {
        return current_session(*ctx.app).to_json();
    });
    registry.add("get_schema_info", [](const CommandContext& ctx, const Args&) -> Json {
        return active_schema_info(*ctx.app).to_json();
    });
    registry.add("get_active_profile_key", [](const CommandContext& ctx, const Args&) -> Json {
        // With no active profile the reply is an empty string and not null, so the page gets a
        // string in both cases.
        return current_session(*ctx.app).active_profile_key.value_or("");
    });
    // This command and the six configure commands go through announcing_install; the commands that
    // read the session or run a query are added bare.
    registry.add("activate_profile", announcing_install([](const CommandContext& ctx, const Args& args) -> Json {
        // Reading the key in its own statement puts it ahead of the keychain call, whose order
        // among the arguments of the next call is open.
        const auto profile_key = args.required<std::string>("profileKey");
        return activate_profile(*ctx.app, *desktop_keychain(), profile_key, args.optional<std::string>("workspaceId"))
            .to_json();
    }));
    // Registered as text, so the rows are written straight into a string without first building a
    // Json tree of them.
    registry.add_text("execute_query", [](const CommandContext& ctx, const Args& args) -> std::string {
        // The page sees the rows and row_count only; back-end callers use the service's flag.
        std::string text;
        // The returned object is a temporary that lives until the end of this statement.
        // write_json must therefore run within it; a reference to the result kept for later would
        // dangle.
        execute_direct_query(*ctx.app, *desktop_keychain(), args.required<std::string>("sql"),
                             args.optional<std::string>("profileKey"), args.optional<uint64_t>("clientSessionEpoch"))
            .result.write_json(text);
        return text;
    });
}

// The configure handlers share one shape: read the connection arguments, hand them to the engine's
// own function, and return the names it gives back as a JSON array.
void register_configure_commands(CommandRegistry& registry) {
    registry.add("configure_postgres_engine", announcing_install([](const CommandContext& ctx, const Args& args) -> Json {
        return string_list(configure_pg_engine(*ctx.app, pg_settings(args, false)));
    }));
    registry.add("configure_redshift_engine", announcing_install([](const CommandContext& ctx, const Args& args) -> Json {
        return string_list(configure_pg_engine(*ctx.app, pg_settings(args, true)));
    }));
    registry.add("configure_local_stub_engine", announcing_install([](const CommandContext& ctx, const Args&) -> Json {
        return string_list(configure_local_stub_engine(*ctx.app));
    }));
    registry.add("configure_local_engine", announcing_install([](const CommandContext& ctx, const Args& args) -> Json {
        return string_list(configure_local_engine(*ctx.app, args.required<std::string>("path")));
    }));
    registry.add("configure_lakehouse_engine", announcing_install([](const CommandContext& ctx, const Args& args) -> Json {
        // The values fill the fields by position and all are strings, so a swapped pair would
        // still compile; keep this order in step with the struct. Braces evaluate left to right,
        // so the first missing argument in this order is the one reported. All five are required,
        // the AWS ones and gcpKey alike.
        LakehouseEngineRequest request{args.required<std::string>("bucketUri"), args.required<std::string>("awsAccessKey"),
                                       args.required<std::string>("awsSecretKey"), args.required<std::string>("awsRegion"),
                                       args.required<std::string>("gcpKey")};
        return string_list(configure_lakehouse_engine(*ctx.app, request));
    }));
    registry.add("configure_rest_json_engine", announcing_install([](const CommandContext& ctx, const Args& args) -> Json {
        // Just the URL is required; the other four reach the engine as empty optionals when
        // absent. The values are positional here too, and four neighbours share one type, so their
        // order must follow the struct.
        RestJsonEngineRequest request{args.required<std::string>("url"), args.optional<std::string>("jsonPointer"),
                                      args.optional<std::string>("tableName"), args.optional<std::string>("bearerToken"),
                                      args.optional<std::string>("extraHeadersJson")};
        return string_list(configure_rest_json_engine(*ctx.app, request));
    }));
}

}  // namespace

// Two commands are added directly and the rest through the three helpers. list_connectors uses
// neither context nor arguments, so it can answer whatever state the session is in.
void register_sessions_commands(CommandRegistry& registry) {
    registry.add("list_connectors", [](const CommandContext&, const Args&) -> Json {
        return json_list(list_connectors());
    });
    registry.add("probe_connector_capabilities", [](const CommandContext& ctx, const Args&) -> Json {
        // The answer is worked out from the engine kind of the current session, the one thing
        // passed in, so it follows the session that is active at the time of the call.
        return probe_capabilities_from_engine_kind(current_session(*ctx.app).engine_kind).to_json();
    });
    register_query_job_commands(registry);
    register_session_commands(registry);
    register_configure_commands(registry);
}

}  // namespace varnoth
