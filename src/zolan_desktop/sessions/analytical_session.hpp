// The analytical session: what the page knows about the active engine (epoch, kind, schema
// signature, table names, the profile it came from). Every engine install ends with a refresh,
// which bumps the epoch; SQL sent with an older epoch is refused.
#pragma once
#include "common/json.hpp"
#include "query_engine/records.hpp"
#include "sessions/session_records.hpp"

#include <memory>
#include <string>

namespace varnoth {

struct AppState;
class QueryEngine;

// Gives every column a raw type (kept when present, else the engine's type) and one of the
// fourteen normalized types.
void enrich_schema_types(SchemaInfo& schema);

// The compact JSON text of a schema: the body of get_schema_info and what the signature hashes.
std::string schema_json_text(const SchemaInfo& schema);

// The saved profile an install came from, written into the session with its description.
struct ActiveProfile {
    std::string key;
    std::string label;
    std::string workspace_id;
};

// Makes `engine` the active engine, then refreshes the session to describe it (and, for a
// profile activation, the profile's key and label). The engine is installed before the
// refresh's listing starts; no lock is held while the engine is asked. A configure command gives
// the public settings (no secret) it built the engine from instead of a profile.
void install_engine(const AppState& app, std::shared_ptr<QueryEngine> engine,
                    std::optional<ActiveProfile> profile = std::nullopt,
                    std::optional<std::string> public_settings = std::nullopt);

// Lists the active engine's schema (outside every lock) and records it with a new epoch. Of
// refreshes that overlap, the one that saw the slot last decides the description, so the session
// always ends up describing the engine that is active.
void refresh_analytical_session(const AppState& app);

// The enriched schema of the active engine; throws the two messages the page knows.
SchemaInfo active_schema_info(const AppState& app);
// The same of an engine the caller took.
SchemaInfo schema_info_of(const std::shared_ptr<QueryEngine>& engine);

AnalyticalSessionSnapshot current_session(const AppState& app);

// The profile `engine` was built from, when it is the engine of the latest install and that
// install was a profile's activation; none otherwise.
std::optional<ProfileOrigin> profile_of_installed(const AppState& app, const std::shared_ptr<QueryEngine>& engine);
// The public settings `engine` was configured with, when it is the engine of the latest install
// and a configure command gave them; none otherwise.
std::optional<std::string> settings_of_installed(const AppState& app, const std::shared_ptr<QueryEngine>& engine);
// The name of the install that put `engine` in the slot, when it is the engine of the latest
// install (a null engine before any install); none while another install is under way. Names
// differ across installs and across runs of the app, so a stored record can say which install
// it was made for.
std::optional<std::string> install_name_of(const AppState& app, const std::shared_ptr<QueryEngine>& engine);
// The same for the engine in the slot now.
std::optional<std::string> active_install_name(const AppState& app);
uint64_t current_epoch(const AppState& app);

// Throws StaleSession "Stale analytical session (client epoch {}, current {}). ..." when a client
// epoch is given and is not the current one.
void check_client_epoch(const AppState& app, const std::optional<uint64_t>& client_epoch);

// The engine an epoch describes: the latest install's (null when none was ever installed) while
// the session is at that epoch and was described from that install; none otherwise. An install
// puts its engine in the slot before its schema listing moves the epoch on, so the epoch alone
// does not say which engine SQL written at it is for.
std::optional<std::shared_ptr<QueryEngine>> engine_of_epoch(const AppState& app, uint64_t epoch);

// The engine SQL sent with `client_epoch` may run on: the active one when no epoch is given,
// else the engine that epoch describes. Throws the stale-session refusal otherwise.
std::shared_ptr<QueryEngine> engine_for_client_epoch(const AppState& app, const std::optional<uint64_t>& client_epoch);

}  // namespace varnoth
