// The initialisers of other subsystems' tables, each run on every opening (they create only
// what is missing).
#include "memory/knowledge_base.hpp"

#include "memory/ddl_runner.hpp"

namespace varnoth {

namespace {

// Passes only names; the SQL text behind them is not kept here. The names cover tables and indexes
// alike, and a connection is acquired for each call, so every initialiser below works on its own
// acquisition.
void create(const KnowledgeBase& kb, std::initializer_list<std::string_view> names) {
    auto conn = kb.acquire();
    memory::run_ddl(*conn, names);
}

}  // namespace

void KnowledgeBase::init_semantic_layer_tables() const {
    create(*this, {"semantic_entity", "semantic_metric", "semantic_join", "semantic_synonym", "semantic_policy_binding"});
}

void KnowledgeBase::init_reasoning_trace_tables() const {
    // Each index name follows the table it belongs to. SQLite can't create an index on a table
    // that does not exist, so keep that order when adding a name.
    create(*this, {"reasoning_trace", "reasoning_trace_iteration", "idx_reasoning_trace_request",
                   "idx_reasoning_iteration_trace", "reasoning_trace_feedback", "idx_reasoning_trace_feedback_trace"});
}

void KnowledgeBase::init_eval_tables() const {
    create(*this, {"nl_sql_eval_cases", "nl_sql_eval_results", "idx_eval_results_case_id"});
}

void KnowledgeBase::init_nl_drafts_table() const { create(*this, {"nl_artifact_drafts", "idx_nl_drafts_kind_created"}); }

void KnowledgeBase::init_index_tables() const {
    // Two independent table and index pairs, each table directly ahead of its index.
    create(*this, {"semantic_layer_manifest", "idx_manifest_workspace_kind", "workspace_root_history",
                   "idx_root_history_workspace_time"});
}

void KnowledgeBase::init_zolan_index_docs_table() const {
    // Here both tables come first and their indexes after them, which meets the same ordering
    // need.
    create(*this, {"zolan_index_docs", "zolan_index_doc_tags", "idx_docs_ws_kind", "idx_doc_tags_ws"});
}

void KnowledgeBase::init_evidence_pack_cache_table() const {
    create(*this, {"evidence_pack_cache", "idx_evidence_cache_ws_time"});
}

void KnowledgeBase::init_column_sketches_table() const {
    create(*this, {"column_sketches", "idx_column_sketches_ws_ds"});
}

void KnowledgeBase::init_question_runs_table() const {
    create(*this, {"question_runs", "idx_question_runs_ws_started", "idx_question_runs_agent"});
}

void KnowledgeBase::init_insight_specs_table() const {
    // Both indexes belong to insight_specs, so the table has to stay at the front of the list.
    create(*this, {"insight_specs", "idx_insight_specs_qr", "idx_insight_specs_ws"});
}

void KnowledgeBase::init_lakehouse_catalog_configs_table() const {
    create(*this, {"lakehouse_catalog_configs", "idx_lakehouse_catalog_configs_ws_name"});
}

}  // namespace varnoth
