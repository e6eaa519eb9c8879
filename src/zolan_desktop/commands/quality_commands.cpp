// Data quality: the profile commands, the PII tags, schema drift, monitors and alerts.
#include "commands/handler_support.hpp"
#include "commands/registrars.hpp"
#include "common/json_optional.hpp"
#include "dispatch/args.hpp"
#include "dispatch/command_registry.hpp"
#include "memory/dq_suggestion_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/quality_store.hpp"
#include "quality/drift_remediation.hpp"
#include "quality/drift_service.hpp"
#include "quality/monitors.hpp"
#include "quality/pii_tags.hpp"
#include "quality/profile_service.hpp"
#include "quality/suggestion_service.hpp"
#include "sessions/rest_profile_key_move.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {
namespace {

// Message handed to knowledge_base by the handlers here that read a store directly. Handlers that
// pass the whole app to a quality service don't use it.
constexpr const char* kNoKb = "Knowledge base not initialized";

// Snapshots and tags name a profile key in no workspace: a key an older page made with the URL's
// user and token names the profile of the active workspace moved off it, so no row is written
// under it again. Before start-up the services say the knowledge base is not ready.
std::string moved_key(const CommandContext& ctx, const std::string& profile_key) {
    // Held in a local so that the test and the lookup on the next line use the same knowledge
    // base, even if the slot changes in between.
    KnowledgeBaseRef kb = ctx.app->knowledge_base->get();
    return kb ? moved_rest_profile_key(*kb, profile_key) : profile_key;
}

// Works for any iterable of rows that memory::record_to_json accepts. The order of the rows is
// kept, and an empty result gives an empty array, not null, so the page can loop over it without a
// check.
template <class Rows>
Json record_list(const Rows& rows) {
    Json out = Json::array();
    for (const auto& row : rows) out.push_back(memory::record_to_json(row));
    return out;
}

// Scanning and saving are separate steps. scan_pii gets no context, works from its two strings and
// returns the result. save_pii_scan takes a whole scan back as its argument, so the page can show
// it or change it before it is stored. Listing and deleting then work on the stored tags.
void register_pii_commands(CommandRegistry& registry) {
    registry.add("scan_pii", [](const CommandContext&, const Args& args) -> Json {
        return memory::record_to_json(quality::scan_schema_for_pii(args.required<std::string>("profileKey"),
                                                                   args.required<std::string>("schemaJson")));
    });
    registry.add("save_pii_scan", [](const CommandContext& ctx, const Args& args) -> Json {
        auto scan = args.required<quality::PiiScanResult>("scan");
        // The key sits inside the decoded scan, so it is replaced there before the save.
        // list_pii_tags and delete_pii_tag translate their key too; without this step tags could
        // be filed under a key that those two no longer ask for.
        scan.profile_key = moved_key(ctx, scan.profile_key);
        return record_list(quality::save_pii_scan(*ctx.app, scan));
    });
    registry.add("list_pii_tags", [](const CommandContext& ctx, const Args& args) -> Json {
        auto key = args.optional<std::string>("profileKey");
        auto kb = knowledge_base(ctx, kNoKb);
        // Calls moved_rest_profile_key directly because the knowledge base is already at hand.
        // With no profileKey the optional stays empty and goes to the store as it is, so there is
        // nothing to translate.
        if (key) key = moved_rest_profile_key(*kb, *key);
        return record_list(memory::list_pii_tags(*kb, key));
    });
    registry.add("delete_pii_tag", [](const CommandContext& ctx, const Args& args) -> Json {
        auto profile = args.required<std::string>("profileKey");
        auto table = args.required<std::string>("tableName");
        auto column = args.required<std::string>("columnName");
        auto kb = knowledge_base(ctx, kNoKb);
        // A tag is named by profile, table and column together. The profile goes through the same
        // translation as on saving, so the delete reaches the row that the save wrote.
        memory::delete_pii_tag(*kb, moved_rest_profile_key(*kb, profile), table, column);
        // A null result tells the page that the command finished and has nothing to return; a
        // failure leaves the handler as an exception instead.
        return nullptr;
    });
}

// Suggesting and accepting go through the quality service with the whole app, while listing and
// dismissing need only the knowledge base and call the store directly.
void register_suggestion_commands(CommandRegistry& registry) {
    registry.add("dq_suggest_rules_from_profile", [](const CommandContext& ctx, const Args& args) -> Json {
        auto dataset = args.required<std::string>("datasetId");
        auto table = args.required<std::string>("tableName");
        // A signature that was not sent stays an empty optional, so the service can tell it from
        // an empty string.
        auto signature = args.optional<std::string>("schemaSignature");
        return record_list(quality::suggest_rules_from_profile(*ctx.app, dataset, table, signature));
    });
    registry.add("dq_list_rule_suggestions", [](const CommandContext& ctx, const Args& args) -> Json {
        auto dataset = args.optional<std::string>("datasetId");
        auto status = args.optional<std::string>("status");
        // The default of 200 applies only when no limit is sent; a limit of 20 reaches the store
        // as 20.
        auto limit = args.optional<std::int64_t>("limit").value_or(200);
        return record_list(memory::list_dq_suggestions(*knowledge_base(ctx, kNoKb), dataset, status, limit));
    });
    registry.add("dq_accept_suggestion", [](const CommandContext& ctx, const Args& args) -> Json {
        auto id = args.required<std::string>("id");
        auto rule_id = args.optional<std::string>("ruleIdOverride");
        auto severity = args.optional<std::string>("severityOverride");
        // Either override may be missing. It is then passed as an empty optional, which leaves the
        // rule id or severity to the service.
        return memory::record_to_json(quality::accept_suggestion(*ctx.app, id, rule_id, severity));
    });
    registry.add("dq_dismiss_suggestion", [](const CommandContext& ctx, const Args& args) -> Json {
        auto id = args.required<std::string>("id");
        // Returns what the store call reports, unlike the delete commands here, which answer null.
        return memory::dismiss_dq_suggestion(*knowledge_base(ctx, kNoKb), id);
    });
}

void register_drift_commands(CommandRegistry& registry) {
    registry.add("snapshot_schema", [](const CommandContext& ctx, const Args& args) -> Json {
        auto profile = args.required<std::string>("profileKey");
        auto schema = args.required<std::string>("schemaJson");
        // The key is translated here and in detect_schema_drift alike. The two must stay in step,
        // or a snapshot would be written under one key and drift looked for under another.
        return memory::record_to_json(quality::snapshot_schema(*ctx.app, moved_key(ctx, profile), schema));
    });
    registry.add("detect_schema_drift", [](const CommandContext& ctx, const Args& args) -> Json {
        auto profile = args.required<std::string>("profileKey");
        auto current = args.required<std::string>("currentSchemaJson");
        // The service returns a typed report, which has its own to_json and so does not go through
        // record_to_json.
        return quality::detect_schema_drift(*ctx.app, moved_key(ctx, profile), current).to_json();
    });
    // The guide is Markdown from the model; the page renders it sanitised.
    registry.add("suggest_drift_remediation", [](const CommandContext& ctx, const Args& args) -> Json {
        auto profile = args.required<std::string>("profileKey");
        auto drifts = args.required<std::string>("driftsJson");
        // Needs the model client as well as the app. The drifts are handed on as the JSON text the
        // page sent; they are not parsed here.
        return quality::suggest_drift_remediation(*ctx.app, *ctx.llm, moved_key(ctx, profile), drifts);
    });
}

// Specs, alerts and runs of the monitors. The specs and alerts are read and written in the
// knowledge base, and run_monitors alone goes through the service with the whole app.
void register_monitor_commands(CommandRegistry& registry) {
    registry.add("upsert_monitor_spec", [](const CommandContext& ctx, const Args& args) -> Json {
        // The fields are read before the knowledge base is asked for, so a missing required
        // argument is reported first and nothing is written.
        memory::MonitorSpecInput in;
        in.monitor_id = args.required<std::string>("monitorId");
        in.name = args.required<std::string>("name");
        in.dataset_id = args.optional<std::string>("datasetId");
        in.query_sql = args.required<std::string>("querySql");
        in.condition = args.required<std::string>("condition");
        in.threshold = args.required<double>("threshold");
        // The defaults for windowHours and enabled are filled in before the store sees the input.
        // It therefore receives 24 and true whether the id is new or known, and can't tell that
        // the page left them out.
        in.window_hours = args.optional<std::int64_t>("windowHours").value_or(24);
        in.enabled = args.optional<bool>("enabled").value_or(true);
        return memory::record_to_json(memory::upsert_monitor_spec(*knowledge_base(ctx, kNoKb), in));
    });
    registry.add("toggle_monitor", [](const CommandContext& ctx, const Args& args) -> Json {
        auto id = args.required<std::string>("monitorId");
        // Required, because the command sets the state it is given and does not flip the present
        // one. Sending the same value twice asks for the same state.
        auto enabled = args.required<bool>("enabled");
        memory::toggle_monitor(*knowledge_base(ctx, kNoKb), id, enabled);
        return nullptr;
    });
    registry.add("delete_monitor_spec", [](const CommandContext& ctx, const Args& args) -> Json {
        auto id = args.required<std::string>("monitorId");
        memory::delete_monitor_spec(*knowledge_base(ctx, kNoKb), id);
        return nullptr;
    });
    registry.add("list_monitor_specs", [](const CommandContext& ctx, const Args& args) -> Json {
        auto dataset = args.optional<std::string>("datasetId");
        return record_list(memory::list_monitor_specs(*knowledge_base(ctx, kNoKb), dataset));
    });
    registry.add("list_alert_events", [](const CommandContext& ctx, const Args& args) -> Json {
        auto monitor = args.optional<std::string>("monitorId");
        // The default is applied before the bound: with no limit sent, 50 goes into
        // bounded_list_limit together with the bound of 500.
        auto limit = bounded_list_limit(args.optional<std::int64_t>("limit").value_or(50), 500);
        // Acknowledged alerts are asked for only when the page says so; leaving the flag out means
        // false.
        auto acknowledged = args.optional<bool>("includeAcknowledged").value_or(false);
        return record_list(memory::list_alert_events(*knowledge_base(ctx, kNoKb), monitor, limit, acknowledged));
    });
    registry.add("acknowledge_alert", [](const CommandContext& ctx, const Args& args) -> Json {
        auto id = args.required<std::string>("alertId");
        memory::acknowledge_alert(*knowledge_base(ctx, kNoKb), id);
        return nullptr;
    });
    // Takes no arguments, so the page can't pick single monitors here. The rows that the run
    // returns become the answer.
    registry.add("run_monitors", [](const CommandContext& ctx, const Args&) -> Json {
        return record_list(quality::run_monitors(*ctx.app));
    });
}

}  // namespace

// The single entry point of this feature. The profile commands are added here, the other groups by
// the helpers above, which the unnamed namespace keeps private to this source.
void register_quality_commands(CommandRegistry& registry) {
    // The payload is returned as a JSON string holding the stored text.
    registry.add("profile_data_source", [](const CommandContext& ctx, const Args& args) -> Json {
        // Options that were not sent arrive as an empty optional, which leaves the defaults to the
        // profile service.
        return quality::profile_data_source(*ctx.app, args.required<std::string>("schemaJson"),
                                            args.optional<quality::ProfileOptionsArg>("options"));
    });
    registry.add("get_data_profile", [](const CommandContext& ctx, const Args& args) -> Json {
        auto payload = quality::get_data_profile(*ctx.app, args.required<std::string>("schemaJson"));
        // The payload may be absent, and or_null gives the page a JSON value in that case too.
        return or_null(payload);
    });
    register_suggestion_commands(registry);
    register_pii_commands(registry);
    register_drift_commands(registry);
    register_monitor_commands(registry);
}

}  // namespace varnoth
