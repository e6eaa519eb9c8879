// Query jobs: SQL from the page run in the background on the active engine, polled by the page,
// cancellable, each status change written to the knowledge base as the job's audit row and one
// checkpoint row. Jobs are bound to the analytical session epoch of their submission: one whose
// epoch changed before the query ran, or while it ran, fails "stale_session" without a result.
#pragma once
#include "common/json.hpp"
#include "query_engine/cancel_token.hpp"
#include "query_engine/records.hpp"
#include "query_engine/result_text.hpp"
#include "sessions/guardrails.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

struct AppState;

struct QueryExecutionJob {
    std::string job_id;
    std::string sql;
    std::string status;  // queued, running, cancel_requested, completed, failed, canceled
    int64_t created_at_ms = 0;
    std::optional<int64_t> started_at_ms;
    std::optional<int64_t> finished_at_ms;
    bool cancel_requested = false;
    std::optional<std::string> error;
    std::optional<QueryExecutionErrorInfo> error_info;
    // The rows as their answer text, shared: reading a job never copies them.
    std::shared_ptr<const ResultText> result;
    bool result_truncated = false;
    std::optional<std::string> truncation_reason;
    std::optional<int64_t> queue_wait_ms;
    std::optional<int64_t> execution_ms;
    std::optional<int64_t> total_duration_ms;
    uint64_t session_epoch = 0;

    // Not shown: the token that stops the running query, and the audit preview (secrets removed).
    CancelToken cancel;
    std::string sql_preview;

    bool finished() const;
    Json to_json() const;
    // The result command's view: job_id, status, result, error, error_info, result_truncated,
    // truncation_reason, queue_wait_ms, execution_ms, total_duration_ms, session_epoch.
    Json result_view_json() const;
    // The compact texts of the two views, written with the rows streamed into them rather than
    // built as a tree first (a result of thousands of rows is the cost of each poll otherwise).
    std::string to_json_text() const;
    std::string result_view_json_text() const;
    // The compact camelCase details of a checkpoint row.
    std::string checkpoint_details() const;

private:
    // A view as the members written before its result and those after it.
    struct ViewParts {
        Json before;
        Json after;
    };
    ViewParts full_view_parts() const;
    ViewParts result_view_parts() const;
    Json assemble(ViewParts parts) const;
    std::string assemble_text(const ViewParts& parts) const;
    void add_outcome_fields(Json& j) const;
};

// How long finished jobs stay readable, and how many are kept at most; older ones are evicted
// (their knowledge-base rows stay).
struct JobRetention {
    int64_t max_age_ms = 30 * 60 * 1000;
    size_t max_finished = 200;
};
void set_job_retention(JobRetention retention);

// Tests only: called by every runner before it takes its job up, so a test can act while the
// job is still queued. Empty by default.
void set_runner_start_hook(std::function<void(const std::string& job_id)> hook);

// Registers a job and starts its runner. Throws StaleSession for a client epoch that is not the
// current one (nothing is registered then).
QueryExecutionJob submit_query_execution_job(const AppState& app, const std::string& sql,
                                             const std::optional<uint64_t>& client_epoch);

std::optional<QueryExecutionJob> get_query_execution_job(const AppState& app, const std::string& job_id);

// The job as a poll sees it: one that is not final yet is waited for, up to `wait`, so an answer
// that is ready within it goes out in this poll rather than the next. Nothing when unknown.
std::optional<QueryExecutionJob> poll_query_execution_job(const AppState& app, const std::string& job_id,
                                                          std::chrono::milliseconds wait);

// The result command's answer: the job's result view as text after the wait above, or "null"
// when the job is unknown.
std::string poll_query_execution_result_text(const AppState& app, const std::string& job_id,
                                             std::chrono::milliseconds wait);

// Marks the job cancelled; a running query is stopped through its token. Nothing when unknown.
std::optional<QueryExecutionJob> cancel_query_execution_job(const AppState& app, const std::string& job_id);

// Submits the job's SQL again; throws "Original job not found in active session; ..." when the
// job is not in the registry.
QueryExecutionJob retry_query_execution_job(const AppState& app, const std::string& job_id,
                                            const std::optional<uint64_t>& client_epoch);

// Newest first; `limit` defaults to 50 and is clamped to 1..500.
std::vector<QueryExecutionJob> list_query_execution_jobs(const AppState& app, std::optional<uint64_t> limit);

// An error text cut to `max_bytes` (on a character boundary) with a marker, so it always fits the
// knowledge base's payload limit.
std::string truncate_error_text(std::string text, size_t max_bytes = 65536);

}  // namespace varnoth
