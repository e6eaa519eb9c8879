// The state every command may receive. Six fields, each its own shared, separately locked slot,
// so a handler can keep one field's pointer beyond the call. Lock a slot only to copy or swap.
#pragma once
#include "common/guarded.hpp"
#include "sessions/session_records.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace varnoth {

class QueryEngine;
class KnowledgeBase;
struct QueryExecutionJob;

using EngineRef = std::shared_ptr<QueryEngine>;
using KnowledgeBaseRef = std::shared_ptr<KnowledgeBase>;
using JobRef = std::shared_ptr<QueryExecutionJob>;

struct AppState {
    std::shared_ptr<Guarded<EngineRef>> active_engine;                                // empty at set-up
    std::shared_ptr<Guarded<std::map<std::string, CachedEngine>>> engine_cache;       // by profile key
    std::shared_ptr<Guarded<KnowledgeBaseRef>> knowledge_base;                        // set once by start-up
    std::shared_ptr<Guarded<std::unordered_map<std::string, JobRef>>> query_jobs;     // by job id
    std::shared_ptr<Guarded<AnalyticalSessionSnapshot>> analytical_session;
    std::shared_ptr<Guarded<std::optional<BigQueryBatchParams>>> bigquery_batch;

    // The values of a fresh start: everything empty, the session at epoch 0 stamped now.
    static std::unique_ptr<AppState> create();

    // The knowledge base, or throws NotReady("Knowledge base not initialized").
    KnowledgeBaseRef require_knowledge_base() const;
};

}  // namespace varnoth
