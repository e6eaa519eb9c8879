// The knowledge base: one SQLite file (knowledge.db) shared by every subsystem. The handle holds
// only the connection pool; copies share it. Store operations of the features are methods of
// this class, defined in memory/ files grouped by table family.
#pragma once
#include "memory/pool.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace varnoth {

class KnowledgeBase {
public:
    // Creates the directory and file when missing, opens the pool and brings the schema to its
    // current form (the opening sequence). Errors are the failing step's own, unchanged.
    static KnowledgeBase init(const std::filesystem::path& db_path, memory::PoolOptions options = {});

    explicit KnowledgeBase(std::shared_ptr<memory::Pool> pool) : pool_(std::move(pool)) {}

    memory::PooledConnection acquire() const { return pool_->acquire(); }
    const std::shared_ptr<memory::Pool>& pool() const { return pool_; }

    // Initialisers of other subsystems' tables; each creates only what is missing.
    void init_semantic_layer_tables() const;
    void init_reasoning_trace_tables() const;
    void init_eval_tables() const;
    void init_nl_drafts_table() const;
    void init_index_tables() const;
    void init_zolan_index_docs_table() const;
    void init_evidence_pack_cache_table() const;
    void init_column_sketches_table() const;
    void init_question_runs_table() const;
    void init_insight_specs_table() const;
    void init_lakehouse_catalog_configs_table() const;

    // Removes expired dry-run temporary outputs (file, then row); the number of rows deleted.
    std::int64_t cleanup_expired_dry_run_temp_artifacts() const;

private:
    std::shared_ptr<memory::Pool> pool_;
};

}  // namespace varnoth
