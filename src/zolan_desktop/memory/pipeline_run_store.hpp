// Pipeline runs, their numbered log lines and the run lists the page shows.
#pragma once
#include "memory/rows/pipeline_run_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

// Inserts a new run. created_at comes from the database; external_job_id and last_polled_at start
// NULL. A summary over the payload limit is refused before anything is written.
void insert_pipeline_run(const KnowledgeBase& kb, const PipelineRunRow& run);

std::optional<PipelineRunRow> get_pipeline_run(const KnowledgeBase& kb, const std::string& run_id);

// Appends the run's next line (seq 1, 2, 3 ...) and returns its seq. Concurrent appenders to one
// run never share a seq. A message or detail over the payload limit is refused, nothing stored.
std::int64_t append_pipeline_run_log(const KnowledgeBase& kb, const std::string& run_id, const std::string& level,
                                     const std::string& message, const std::string& detail_json = "{}");

// Limits are clamped to [1, 500] for runs and [1, 2000] for log lines.
std::vector<PipelineRunRow> list_pipeline_runs(const KnowledgeBase& kb, const std::string& pipeline_id,
                                               std::int64_t limit);
std::vector<PipelineRunRow> list_recent_pipeline_runs(const KnowledgeBase& kb, std::int64_t limit);
std::vector<PipelineRunLogRow> list_pipeline_run_logs(const KnowledgeBase& kb, const std::string& run_id,
                                                      std::int64_t limit);

// Status moves that never overwrite a final status (a cancel that landed first stays).
void mark_pipeline_run_running(const KnowledgeBase& kb, const std::string& run_id, const std::string& external_job_id);
void mark_pipeline_run_failed(const KnowledgeBase& kb, const std::string& run_id);
// The job id alone, the status left as it is, for a live run whose move to "running" failed.
void record_pipeline_run_job_id(const KnowledgeBase& kb, const std::string& run_id, const std::string& external_job_id);
// False when the run is missing or already final.
bool mark_pipeline_run_cancelled(const KnowledgeBase& kb, const std::string& run_id);

// One row of the run lineage trail (lineage_events); ids are the caller's.
struct LineageEventInput {
    std::string lineage_id;
    std::optional<std::string> parent_lineage_id;
    std::optional<std::string> run_id;
    std::string stage;
    std::string artifact_type;
    std::string artifact_id;
    std::string payload_json;
};
void record_lineage_event(const KnowledgeBase& kb, const LineageEventInput& event);

// Ids of the rules of severity "block" that failed in the run, sorted.
std::vector<std::string> fetch_blocking_rule_ids(const KnowledgeBase& kb, const std::string& run_id);

// The end of a local run: status, summary and the blocked rule ids (NULL when none) in one write;
// a run cancelled meanwhile keeps "cancelled".
// A summary over the payload limit is refused with the row untouched.
void finish_local_pipeline_run(const KnowledgeBase& kb, const std::string& run_id, const std::string& status,
                               const std::string& summary_json, const std::vector<std::string>& blocked_rule_ids);

}  // namespace memory
}  // namespace varnoth
