/*
 * Turns saved profiles into engines and runs direct queries on them. Both ways in load the
 * profile's row, secrets and stamp first and build an engine from them; activation then installs
 * it as the active engine, while a direct query merely borrows it. They share the engine cache,
 * where the stamp kept beside each engine tells whether it still matches the profile.
 */
#include "sessions/activation.hpp"

#include "app/app_state.hpp"
#include "common/error.hpp"
#include "common/log.hpp"
#include "common/uri_userinfo.hpp"
#include "memory/knowledge_base.hpp"
#include "query_engine/engine.hpp"
#include "sessions/analytical_session.hpp"
#include "sessions/profile_engines.hpp"
#include "sessions/view_injection.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

KnowledgeBaseRef knowledge_base_of(const AppState& app) {
    KnowledgeBaseRef kb = app.knowledge_base->get();
    if (!kb) throw NotReady("Knowledge base not initialized");
    return kb;
}

}  // namespace

Json ActivateProfileResult::to_json() const {
    Json j = Json::object();
    j["tables"] = tables;
    j["engineKind"] = engine_kind;
    j["profileKey"] = profile_key;
    j["label"] = label;
    return j;
}

ActivateProfileResult activate_profile(const AppState& app, SecretStore& keychain, const std::string& profile_key,
                                       const std::optional<std::string>& workspace_id) {
    KnowledgeBaseRef kb = knowledge_base_of(app);
    // Checked before anything is loaded or cached; a call without a workspace skips it. The
    // message carries the key without its userinfo, which may hold credentials.
    if (workspace_id && *workspace_id != kb->get_active_workspace_id())
        throw InvalidInput("Connection profile '" + without_uri_userinfo(profile_key) +
                           "' was not activated: workspace '" + *workspace_id + "' is no longer the active workspace");
    LoadedProfile loaded = load_profile_by_key(*kb, keychain, profile_key, "activate_profile", workspace_id);
    ProfileEngine built = build_engine_from_profile(loaded.row, loaded.secrets);
    if (loaded.row.provider == "bigquery")
        app.bigquery_batch->set(profile_bigquery_batch_params(loaded.row, loaded.secrets));

    // The row's key: opening may have moved the profile off a key with the URL's userinfo.
    const std::string& key = loaded.row.profile_key;
    // Stored with the stamp from this load, so a direct query on the unchanged profile reuses the
    // engine.
    app.engine_cache->with([&](auto& cache) { cache[key] = CachedEngine{built.engine, loaded.stamp}; });
    try {
        // Recording the use is secondary: a failure is logged and activation goes on.
        kb->touch_connection_profile(loaded.row.workspace_id, key);
    } catch (const std::exception& e) {
        log::warn("zolan_desktop::sessions", "activate_profile: profile not marked as used: " + std::string(e.what()));
    }
    install_engine(app, built.engine, ActiveProfile{loaded.row.profile_key, loaded.row.label, loaded.row.workspace_id});
    return ActivateProfileResult{std::move(built.tables), built.label, loaded.row.profile_key, loaded.row.label};
}

// The profile is loaded even when an engine is cached, because the fresh stamp is what the cached
// one is compared with.
std::shared_ptr<QueryEngine> get_or_load_engine(const AppState& app, SecretStore& keychain,
                                                const std::string& profile_key) {
    KnowledgeBaseRef kb = knowledge_base_of(app);
    LoadedProfile loaded;
    try {
        loaded = load_profile_by_key(*kb, keychain, profile_key, "load_cached_engine");
    } catch (...) {
        // A failed load drops the cached engine, so it cannot outlive a profile that no longer
        // loads; the error still reaches the caller.
        app.engine_cache->with([&](auto& cache) { cache.erase(profile_key); });
        throw;
    }
    EngineRef cached = app.engine_cache->with([&](auto& cache) -> EngineRef {
        auto it = cache.find(profile_key);
        if (it == cache.end() || it->second.stamp != loaded.stamp) return nullptr;
        return it->second.engine;
    });
    if (cached) return cached;

    // Built outside the cache lock, so a slow connection does not block other users of the cache.
    // Two callers may both build; the later one's entry stays.
    ProfileEngine built = build_engine_from_profile(loaded.row, loaded.secrets);
    app.engine_cache->with([&](auto& cache) { cache[profile_key] = CachedEngine{built.engine, loaded.stamp}; });
    return built.engine;
}

// With a profile key the client epoch is not looked at, since that engine does not depend on the
// active slot.
CappedResult execute_direct_query(const AppState& app, SecretStore& keychain, const std::string& sql,
                                  const std::optional<std::string>& profile_key,
                                  const std::optional<uint64_t>& client_epoch) {
    EngineRef engine;
    if (profile_key) {
        engine = get_or_load_engine(app, keychain, *profile_key);
    } else {
        engine = engine_for_client_epoch(app, client_epoch);
    }
    GuardedOutcome outcome;
    // Reached when no profile was named and the active slot is empty.
    if (!engine) {
        outcome.error = QueryExecutionErrorInfo::engine_not_configured();
    } else {
        KnowledgeBaseRef kb = app.knowledge_base->get();
        auto dialect = sql::dialect_for_engine_kind(engine->engine_kind());
        std::string expanded = inject_logical_view_ctes(kb.get(), sql, dialect);
        outcome = run_query_on_engine(engine, expanded);
    }
    // The code goes in front of the message, as callers get a single text. Past this line the
    // outcome must hold a capped result.
    if (outcome.error) throw Error(outcome.error->code + ": " + outcome.error->message);
    return std::move(*outcome.capped);
}

}  // namespace varnoth
