/*
 * Builds the bronze part of the catalog from the tables of the connected engine. The entry point
 * at the bottom gets the engine, reads its schema, confirms that the engine is still the installed
 * one, looks up the settings behind it and hands everything to the registration loop. Failures
 * before the loop, such as no engine, an unreadable schema or a stale epoch, are thrown and stop
 * the command. Inside the loop an Error costs one table only and becomes a line of the report.
 */
#include "catalog/bronze_registration.hpp"

#include "app/app_state.hpp"
#include "common/error.hpp"
#include "common/json_optional.hpp"
#include "common/log.hpp"
#include "common/unicode_text.hpp"
#include "memory/catalog_store.hpp"
#include "memory/identity_store.hpp"
#include "memory/knowledge_base.hpp"
#include "query_engine/engine.hpp"
#include "sessions/analytical_session.hpp"
#include "sessions/guardrails.hpp"
#include "sessions/schema_read.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::catalog {

namespace {

// The stored layer is compared without regard to case, so a row saved as "Bronze" still counts as
// bronze.
bool is_bronze(std::string_view layer) { return text::to_lower(layer) == "bronze"; }

// The public configuration of the profile the engine was built from, when it can be found.
std::optional<std::string> profile_config(const KnowledgeBase& kb, const ProfileOrigin& origin) {
    std::vector<memory::ConnectionProfileRow> profiles;
    try {
        profiles = kb.list_connection_profiles(origin.workspace_id);
    } catch (const Error& e) {
        // A failed lookup costs only the configuration: the caller goes on with nullopt, and the
        // sink URIs are then built without it.
        log::warn("zolan_desktop_lib",
                  "register_bronze_datasets: list_connection_profiles failed — bronze registration will lose "
                  "connection-profile context workspace_id=" +
                      origin.workspace_id + " error=" + e.what());
        return std::nullopt;
    }
    // Profiles are listed by workspace and matched on the key. A profile that is no longer in the
    // list gives nullopt without a warning.
    for (const auto& p : profiles)
        if (p.profile_key == origin.key) return p.public_config_json;
    return std::nullopt;
}

}  // namespace

Json AutoRegisterReport::to_json() const {
    Json list = Json::array();
    for (const auto& r : registered) list.push_back(r.to_json());
    Json j = Json::object();
    j["registered"] = std::move(list);
    j["already_present"] = already_present;
    j["errors"] = errors;
    // A missing profile key is written as null, so the object has the same five keys for each
    // report.
    j["profile_key"] = or_null(profile_key);
    j["engine_kind"] = engine_kind;
    return j;
}

AutoRegisterReport register_bronze_tables(const KnowledgeBase& kb, const SchemaInfo& schema,
                                          const std::string& engine_kind,
                                          const std::optional<std::string>& profile_key,
                                          const std::optional<std::string>& profile_config_json) {
    AutoRegisterReport report;
    report.profile_key = profile_key;
    report.engine_kind = engine_kind;
    // Each table ends in one of three places. With one new table, one whose id has a bronze row
    // and one whose id has a gold row, the report holds one registered entry, already_present 1
    // and one error.
    for (const TableInfo& table : schema.tables) {
        const std::string& name = table.name;
        try {
            // Sanitizing happens inside the try, so a name it refuses with an Error is reported
            // like a failed write and the next table still gets its turn.
            const std::string dataset_id = sanitize_dataset_id(name);
            // By id across every layer, so no other dataset's row is ever written over.
            if (const auto existing = memory::get_catalog_dataset(kb, dataset_id)) {
                if (is_bronze(existing->layer)) {
                    ++report.already_present;
                } else {
                    report.errors.push_back(name + ": dataset id " + dataset_id + " already exists in layer " +
                                            existing->layer);
                }
                continue;
            }
            memory::CatalogDatasetInput dataset;
            dataset.dataset_id = dataset_id;
            dataset.name = name;
            dataset.layer = "bronze";
            dataset.sink_uri = build_sink_uri(engine_kind, profile_config_json, name);
            memory::upsert_catalog_dataset(kb, dataset);
            // Added only after the upsert has returned, so a table whose write threw appears in
            // the errors and not here as well.
            report.registered.push_back({dataset_id, name, dataset.sink_uri});
        } catch (const Error& e) {
            report.errors.push_back(name + ": " + e.what());
        }
    }
    return report;
}

AutoRegisterReport auto_register_bronze_from_active_engine(const AppState& app,
                                                           const std::optional<uint64_t>& client_epoch) {
    const EngineRef engine = engine_for_client_epoch(app, client_epoch);
    if (!engine) throw NotReady("No active engine — connect to a data source first.");
    SchemaInfo schema;
    try {
        schema = read_schema_within_deadline(*engine);
    } catch (const std::exception& e) {
        // Whatever standard exception the schema read ends with leaves here as an Error with this
        // prefix; its original type is not kept.
        throw Error(std::string("schema introspection failed: ") + e.what());
    }
    // An install while the tables were read (before its session says so, too): they are not the
    // tables of the engine the page asked for.
    check_client_epoch(app, client_epoch);
    // Compares the handle installed now with the one whose tables were read. Without a client
    // epoch this is skipped, and the tables of the engine taken at the start are registered.
    if (client_epoch && app.active_engine->get() != engine)
        throw StaleSession("Stale analytical session (client epoch " + std::to_string(*client_epoch) +
                           "): another engine was installed while its tables were read. Reconnect or refresh "
                           "the data source.");
    // The kind reported with the schema wins over the engine's own answer. It goes into the report
    // and also into each sink URI.
    const std::string kind = schema.engine_kind ? *schema.engine_kind : std::string(engine->engine_kind());
    // The engine's own profile: the session's last activated key may belong to an engine that a
    // configure command has replaced since.
    const std::optional<ProfileOrigin> origin = profile_of_installed(app, engine);
    const std::optional<std::string> profile_key = origin ? std::optional(origin->key) : std::nullopt;

    const KnowledgeBaseRef kb = app.knowledge_base->get();
    if (!kb) throw NotReady("Knowledge base not initialized");
    // A configure command's engine has no profile; the settings it was built from name its tables.
    const std::optional<std::string> config = origin ? profile_config(*kb, *origin) : settings_of_installed(app, engine);
    return register_bronze_tables(*kb, schema, kind, profile_key, config);
}

}  // namespace varnoth::catalog
