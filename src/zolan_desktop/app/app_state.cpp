/*
 * Allocates every slot up front, so handlers can lock one without first testing its pointer, and
 * gives them one checked way to reach the knowledge base. Until start-up publishes it, that check
 * throws.
 */
#include "app/app_state.hpp"

#include "common/error.hpp"
#include "common/time.hpp"

namespace varnoth {

std::unique_ptr<AppState> AppState::create() {
    auto app = std::make_unique<AppState>();
    app->active_engine = std::make_shared<Guarded<EngineRef>>();
    app->engine_cache = std::make_shared<Guarded<std::map<std::string, CachedEngine>>>();
    app->knowledge_base = std::make_shared<Guarded<KnowledgeBaseRef>>();
    app->query_jobs = std::make_shared<Guarded<std::unordered_map<std::string, JobRef>>>();
    AnalyticalSessionSnapshot session;
    session.updated_at_ms = time::now_unix_ms();
    app->analytical_session = std::make_shared<Guarded<AnalyticalSessionSnapshot>>(std::move(session));
    app->bigquery_batch = std::make_shared<Guarded<std::optional<BigQueryBatchParams>>>();
    return app;
}

KnowledgeBaseRef AppState::require_knowledge_base() const {
    // The local copy keeps the object alive and makes the test and the return concern the same
    // one, even if the slot is swapped in between.
    KnowledgeBaseRef kb = knowledge_base ? knowledge_base->get() : nullptr;
    if (!kb) throw NotReady("Knowledge base not initialized");
    return kb;
}

}  // namespace varnoth
