/*
 * Keeps the analytical session in step with the active engine and answers which engine a client's
 * epoch stands for. An install or refresh takes a generation number under the slot's lock, lists
 * the schema with no lock held, and then publishes the result, which raises the epoch. Since
 * listings can finish out of order, the generation numbers decide whose description stays. Queries
 * that carry an epoch are refused once the session has moved on.
 */
#include "sessions/analytical_session.hpp"

#include "app/app_state.hpp"
#include "common/crypto.hpp"
#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "nl2sql/schema_signature.hpp"
#include "query_engine/engine.hpp"
#include "common/log.hpp"
#include "sessions/guardrails.hpp"
#include "sessions/schema_read.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <limits>

namespace varnoth {

namespace {

// Every observation of the active slot (an install or a refresh's copy) takes the next number
// while holding the slot's lock, so a larger number always saw a newer slot content.
std::atomic<uint64_t> g_slot_generation{0};

// Tells this run of the app apart from earlier ones, whose install generations counted from 0
// too.
const std::string& process_mark() {
    // Made once, on first use, and kept until the process ends; 8 random bytes give 16 hex digits.
    static const std::string mark = crypto::to_hex(crypto::random_bytes(8));
    return mark;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The tests run in order and the first match wins, mostly on substrings. "interval" must come
// before "int", which it contains, or it would be taken for an integer. "timestamp with time zone"
// gives "datetime", while "date" and "time" must match whole.
std::string normalized_type(const std::string& raw) {
    std::string t = text::to_lower(raw);
    if (contains(t, "interval")) return "duration";
    if (contains(t, "int") || t == "number") return "int";
    if (contains(t, "float") || contains(t, "double") || contains(t, "real")) return "float";
    if (contains(t, "decimal") || contains(t, "numeric")) return "decimal";
    if (contains(t, "bool")) return "bool";
    if (contains(t, "timestamp") || contains(t, "datetime")) return "datetime";
    if (t == "date") return "date";
    if (t == "time") return "time";
    if (contains(t, "duration")) return "duration";
    if (contains(t, "binary") || contains(t, "blob")) return "binary";
    if (contains(t, "json")) return "json";
    if (contains(t, "array")) return "array";
    if (contains(t, "struct") || contains(t, "document") || contains(t, "map")) return "struct";
    if (contains(t, "char") || contains(t, "string") || contains(t, "text") || contains(t, "utf8")) return "string";
    return "unknown";
}

struct Description {
    std::optional<std::string> engine_kind;
    std::string signature;
    std::vector<std::string> table_names;
};

// Never passes on a listing failure: the result then keeps the engine kind with an empty signature
// and no tables. A null engine gives an empty description. Types are enriched before the signature
// is computed, so they are part of the text it is made from.
Description describe(const EngineRef& engine) {
    Description d;
    if (!engine) return d;
    std::string kind(engine->engine_kind());
    d.engine_kind = kind;
    try {
        SchemaInfo schema = read_schema_within_deadline(*engine);
        if (!schema.engine_kind) schema.engine_kind = kind;
        enrich_schema_types(schema);
        d.engine_kind = schema.engine_kind;
        d.signature = schema_signature(schema_json_text(schema));
        for (const auto& table : schema.tables) d.table_names.push_back(table.name);
    } catch (const std::exception& e) {
        // A failed listing leaves the session without a schema; the page sees no tables.
        log::warn("session", std::string("listing the active engine's schema failed: ") + e.what());
    }
    return d;
}

void publish(const AppState& app, uint64_t generation, Description description,
             std::optional<ActiveProfile> profile = std::nullopt) {
    app.analytical_session->with([&](AnalyticalSessionSnapshot& s) {
        // Raised before the generation check, so even an outdated description moves the epoch and
        // makes clients refresh. At the maximum it stays put instead of wrapping to 0.
        if (s.epoch != std::numeric_limits<uint64_t>::max()) ++s.epoch;
        s.updated_at_ms = now_ms();
        // If install 5 lists slowly and refresh 6 publishes first, 5 stops here and the
        // description from 6 stays.
        if (generation < s.described_generation) return;  // a later install was described already
        s.described_generation = generation;
        s.engine_kind = std::move(description.engine_kind);
        s.schema_signature = std::move(description.signature);
        s.table_names = std::move(description.table_names);
        // A refresh passes no profile, so the key and label already stored remain.
        if (profile) {
            s.active_profile_key = std::move(profile->key);
            s.active_label = std::move(profile->label);
        }
    });
}

}  // namespace

void enrich_schema_types(SchemaInfo& schema) {
    for (auto& table : schema.tables) {
        for (auto& column : table.columns) {
            // The raw type is filled once and then kept, so running this again on the same schema
            // gives the same result.
            if (!column.raw_data_type) column.raw_data_type = column.data_type;
            column.normalized_type = normalized_type(*column.raw_data_type);
        }
    }
}

std::string schema_json_text(const SchemaInfo& schema) { return compact_json(schema); }

// Works in three steps: swap the slot, record the origin, then list and publish. Between the last
// two, installed_generation is ahead of described_generation, which is how engine_of_epoch knows
// that the current epoch does not yet describe this engine.
void install_engine(const AppState& app, std::shared_ptr<QueryEngine> engine, std::optional<ActiveProfile> profile,
                    std::optional<std::string> public_settings) {
    EngineRef installed = engine;
    uint64_t generation = app.active_engine->with([&](EngineRef& slot) {
        slot = std::move(engine);
        // Numbered inside the lock, so the order of the numbers is the order of the swaps.
        return ++g_slot_generation;
    });
    // Before the listing, which may be slow: the origin is told apart by the engine it names.
    app.analytical_session->with([&](AnalyticalSessionSnapshot& s) {
        // Of two installs racing to this point the one with the larger number stays, whichever
        // arrives first.
        if (generation < s.installed_generation) return;
        s.installed_generation = generation;
        // Held weakly, as the later lock() calls show: the session does not keep a replaced engine
        // alive.
        s.installed_engine = installed;
        s.installed_profile.reset();
        if (profile) s.installed_profile = ProfileOrigin{profile->key, profile->workspace_id};
        s.installed_settings = std::move(public_settings);
    });
    publish(app, generation, describe(installed), std::move(profile));
}

// Describes the engine now in the slot again. The installed fields stay as they are, so the engine
// keeps its origin and install name.
void refresh_analytical_session(const AppState& app) {
    EngineRef engine;
    uint64_t generation = app.active_engine->with([&](EngineRef& slot) {
        engine = slot;
        return ++g_slot_generation;
    });
    publish(app, generation, describe(engine));
}

SchemaInfo active_schema_info(const AppState& app) { return schema_info_of(app.active_engine->get()); }

// Unlike the description for the session, this lets a missing engine or a failed listing reach the
// caller as an exception.
SchemaInfo schema_info_of(const EngineRef& engine) {
    if (!engine) throw NotReady("No engine configured. Please configure a directory first.");
    SchemaInfo schema = read_schema_within_deadline(*engine);
    if (!schema.engine_kind) schema.engine_kind = std::string(engine->engine_kind());
    enrich_schema_types(schema);
    return schema;
}

AnalyticalSessionSnapshot current_session(const AppState& app) { return app.analytical_session->get(); }

std::optional<ProfileOrigin> profile_of_installed(const AppState& app, const std::shared_ptr<QueryEngine>& engine) {
    return app.analytical_session->with([&](const AnalyticalSessionSnapshot& s) -> std::optional<ProfileOrigin> {
        // The null test is needed because an expired or unset installed_engine also locks to null
        // and would compare equal.
        if (!engine || s.installed_engine.lock() != engine) return std::nullopt;
        return s.installed_profile;
    });
}

std::optional<std::string> settings_of_installed(const AppState& app, const std::shared_ptr<QueryEngine>& engine) {
    return app.analytical_session->with([&](const AnalyticalSessionSnapshot& s) -> std::optional<std::string> {
        if (!engine || s.installed_engine.lock() != engine) return std::nullopt;
        return s.installed_settings;
    });
}

std::optional<std::string> install_name_of(const AppState& app, const std::shared_ptr<QueryEngine>& engine) {
    return app.analytical_session->with([&](const AnalyticalSessionSnapshot& s) -> std::optional<std::string> {
        if (s.installed_engine.lock() != engine) return std::nullopt;
        // The generation changes with each recorded install and the mark with each run, so a name
        // such as "<mark>-7" does not come back for another install after a restart.
        return process_mark() + "-" + std::to_string(s.installed_generation);
    });
}

std::optional<std::string> active_install_name(const AppState& app) {
    return install_name_of(app, app.active_engine->get());
}

uint64_t current_epoch(const AppState& app) {
    return app.analytical_session->with([](const AnalyticalSessionSnapshot& s) { return s.epoch; });
}

namespace {

[[noreturn]] void throw_stale(uint64_t client_epoch, uint64_t current) {
    throw StaleSession("Stale analytical session (client epoch " + std::to_string(client_epoch) + ", current " +
                       std::to_string(current) + "). Reconnect or refresh the data source.");
}

}  // namespace

void check_client_epoch(const AppState& app, const std::optional<uint64_t>& client_epoch) {
    if (!client_epoch) return;
    uint64_t current = current_epoch(app);
    if (*client_epoch != current) throw_stale(*client_epoch, current);
}

// The outer optional tells two cases apart: nullopt means that the epoch cannot be tied to an
// engine, while a null engine inside means that the epoch is current and no engine is installed.
// The slot is read before the session's lock is taken, so the two locks are not held together.
std::optional<EngineRef> engine_of_epoch(const AppState& app, uint64_t epoch) {
    const EngineRef in_slot = app.active_engine->get();
    return app.analytical_session->with([&](const AnalyticalSessionSnapshot& s) -> std::optional<EngineRef> {
        // The second test covers an install that is recorded but still being listed: the epoch is
        // then still that of the engine before it.
        if (s.epoch != epoch || s.described_generation < s.installed_generation) return std::nullopt;
        EngineRef engine = s.installed_engine.lock();
        // Gone from under an engine in the slot: replaced by an install not yet recorded here.
        if (!engine && in_slot) return std::nullopt;
        return engine;
    });
}

// Without an epoch the caller takes whatever is in the slot, possibly null.
EngineRef engine_for_client_epoch(const AppState& app, const std::optional<uint64_t>& client_epoch) {
    if (!client_epoch) return app.active_engine->get();
    check_client_epoch(app, client_epoch);
    // The epoch is compared again here together with the engine, under one lock, because the
    // session may have changed since the check above.
    auto engine = engine_of_epoch(app, *client_epoch);
    if (!engine) throw_stale(*client_epoch, current_epoch(app));
    return *engine;
}

}  // namespace varnoth
