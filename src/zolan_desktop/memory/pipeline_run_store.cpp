#include "memory/pipeline_run_store.hpp"

#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"

#include <algorithm>

namespace varnoth::memory {

namespace {

constexpr const char* kRunColumns =
    "SELECT run_id, pipeline_id, mode, status, summary_json, quarantine_partition, created_at, run_target_id, "
    "external_job_id, last_polled_at FROM pipeline_runs ";

constexpr std::int64_t kMaxRuns = 500;
constexpr std::int64_t kMaxLogLines = 2000;

long long clamp_limit(std::int64_t limit, std::int64_t max) { return std::clamp<std::int64_t>(limit, 1, max); }

std::vector<PipelineRunRow> query_runs(const KnowledgeBase& kb, const std::string& tail,
                                       std::initializer_list<SqlParam> params) {
    auto conn = kb.acquire();
    auto rows = conn->query(std::string(kRunColumns) + tail, params);
    return read_records<PipelineRunRow>(rows);
}

}  // namespace

void insert_pipeline_run(const KnowledgeBase& kb, const PipelineRunRow& run) {
    enforce_metadata_payload_size("pipeline_runs.summary_json", run.summary_json);
    auto conn = kb.acquire();
    conn->execute(
        "INSERT INTO pipeline_runs (run_id, pipeline_id, mode, status, summary_json, quarantine_partition, "
        "run_target_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        {run.run_id, run.pipeline_id, run.mode, run.status, run.summary_json, run.quarantine_partition,
         run.run_target_id});
}

std::optional<PipelineRunRow> get_pipeline_run(const KnowledgeBase& kb, const std::string& run_id) {
    auto rows = query_runs(kb, "WHERE run_id = ?1", {run_id});
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

std::int64_t append_pipeline_run_log(const KnowledgeBase& kb, const std::string& run_id, const std::string& level,
                                     const std::string& message, const std::string& detail_json) {
    enforce_metadata_payload_size("pipeline_run_logs.message", message);
    enforce_metadata_payload_size("pipeline_run_logs.detail_json", detail_json);
    auto conn = kb.acquire();
    auto rows = conn->query(kAppendPipelineRunLogSql, {run_id, level, message, detail_json});
    rows.next();
    return read_record<PipelineRunLogRow>(rows).seq;
}

std::vector<PipelineRunRow> list_pipeline_runs(const KnowledgeBase& kb, const std::string& pipeline_id,
                                               std::int64_t limit) {
    return query_runs(kb, "WHERE pipeline_id = ?1 ORDER BY created_at DESC LIMIT ?2",
                      {pipeline_id, clamp_limit(limit, kMaxRuns)});
}

std::vector<PipelineRunRow> list_recent_pipeline_runs(const KnowledgeBase& kb, std::int64_t limit) {
    return query_runs(kb, "ORDER BY datetime(created_at) DESC LIMIT ?1", {clamp_limit(limit, kMaxRuns)});
}

std::vector<PipelineRunLogRow> list_pipeline_run_logs(const KnowledgeBase& kb, const std::string& run_id,
                                                      std::int64_t limit) {
    auto conn = kb.acquire();
    auto rows = conn->query(
        "SELECT id, run_id, seq, level, message, detail_json, created_at FROM pipeline_run_logs "
        "WHERE run_id = ?1 ORDER BY seq ASC LIMIT ?2",
        {run_id, clamp_limit(limit, kMaxLogLines)});
    return read_records<PipelineRunLogRow>(rows);
}

}  // namespace varnoth::memory
