#include "sessions/query_jobs.hpp"

#include "app/app_state.hpp"
#include "common/allocator_settings.hpp"
#include "common/json_optional.hpp"
#include "common/log.hpp"
#include "common/spare_threads.hpp"
#include "common/unicode_text.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/query_job_store.hpp"
#include "sessions/analytical_session.hpp"
#include "sessions/secret_scrubbing_engine.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>

namespace varnoth {

namespace {

constexpr const char* kLogTarget = "zolan_desktop::query_jobs";

std::atomic<uint64_t> g_job_counter{1};

std::mutex g_settings_mutex;
JobRetention g_retention;

std::function<void(const std::string&)> g_runner_start_hook;

JobRetention retention() {
    std::lock_guard lock(g_settings_mutex);
    return g_retention;
}

Json error_info_json(const std::optional<QueryExecutionErrorInfo>& info) {
    return info ? info->to_json() : Json(nullptr);
}

void write_rows(const KnowledgeBase& kb, const QueryExecutionJob& snapshot, const std::string& checkpoint) {
    try {
        memory::QueryJobAuditRow audit;
        audit.job_id = snapshot.job_id;
        audit.status = snapshot.status;
        audit.sql_preview = snapshot.sql_preview;
        audit.created_at_ms = snapshot.created_at_ms;
        audit.started_at_ms = snapshot.started_at_ms;
        audit.finished_at_ms = snapshot.finished_at_ms;
        audit.queue_wait_ms = snapshot.queue_wait_ms;
        audit.execution_ms = snapshot.execution_ms;
        audit.total_duration_ms = snapshot.total_duration_ms;
        audit.error = snapshot.error;
        memory::upsert_query_job_audit(kb, audit);
    } catch (const std::exception& e) {
        log::warn(kLogTarget, "audit row of " + snapshot.job_id + " not written: " + e.what());
    }
    try {
        memory::insert_query_job_checkpoint(kb, snapshot.job_id, checkpoint, snapshot.status,
                                            snapshot.checkpoint_details());
    } catch (const std::exception& e) {
        log::warn(kLogTarget, "checkpoint of " + snapshot.job_id + " not written: " + e.what());
    }
}

// One writer thread takes the jobs' rows in the order they were handed over, so a query never
// waits for the knowledge base and a job's rows still land in transition order.
class RowWriter {
public:
    RowWriter() : thread_([this] { loop(); }) { thread_.detach(); }

    void post(std::function<void()> write) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(write));
        wake_.notify_one();
    }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !queue_.empty(); });
            auto write = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            write();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::thread thread_;
};

RowWriter& row_writer() {
    static RowWriter* writer = new RowWriter();  // used by its detached thread until exit
    return *writer;
}

void persist(const AppState& app, QueryExecutionJob snapshot, const char* checkpoint) {
    KnowledgeBaseRef kb = app.knowledge_base->get();
    if (!kb) return;
    snapshot.result.reset();  // the rows are not written; don't keep them alive in the queue
    row_writer().post([kb, snapshot = std::move(snapshot), name = std::string(checkpoint)] {
        write_rows(*kb, snapshot, name);
    });
}

// Told whenever a job reaches a final status, so a poll waiting for one learns of it at once.
// The count tells a poll that some job ended since it last looked (a wake-up can be spurious).
struct FinishedJobs {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t count = 0;
};

FinishedJobs& finished_jobs() {
    static FinishedJobs* jobs = new FinishedJobs();  // waited on by command threads until exit
    return *jobs;
}

uint64_t finished_count() {
    std::lock_guard lock(finished_jobs().mutex);
    return finished_jobs().count;
}

// Runs `update` on the registered job under the registry lock and returns a snapshot of it, or
// nothing when the job is gone. Polls waiting for the job are woken when it is now final.
template <class Update>
std::optional<QueryExecutionJob> update_job(const AppState& app, const std::string& job_id, Update&& update) {
    auto snapshot = app.query_jobs->with([&](auto& jobs) -> std::optional<QueryExecutionJob> {
        auto it = jobs.find(job_id);
        if (it == jobs.end()) return std::nullopt;
        update(*it->second);
        return *it->second;  // the rows are shared, not copied
    });
    // Outside the registry lock: no lock is taken while another is held.
    if (snapshot && snapshot->finished()) {
        FinishedJobs& finished = finished_jobs();
        std::lock_guard lock(finished.mutex);
        ++finished.count;
        finished.changed.notify_all();
    }
    return snapshot;
}

void evict_finished_jobs(std::unordered_map<std::string, JobRef>& jobs, int64_t now) {
    const JobRetention keep = retention();
    size_t finished = 0;
    for (auto it = jobs.begin(); it != jobs.end();) {
        const auto& job = *it->second;
        if (job.finished() && job.finished_at_ms && now - *job.finished_at_ms > keep.max_age_ms) {
            it = jobs.erase(it);
            continue;
        }
        if (job.finished()) ++finished;
        ++it;
    }
    // Every submit and every job's end comes here under the registry lock, which the polls wait
    // for: the ends are looked at only when there are too many, and only the oldest are sorted out.
    if (finished <= keep.max_finished) return;
    std::vector<std::pair<int64_t, std::string_view>> ends;  // the ids are the map's own keys
    ends.reserve(finished);
    for (const auto& [id, job] : jobs)
        if (job->finished()) ends.emplace_back(job->finished_at_ms.value_or(0), id);
    const size_t excess = finished - keep.max_finished;
    std::nth_element(ends.begin(), ends.begin() + static_cast<std::ptrdiff_t>(excess - 1), ends.end());
    for (size_t i = 0; i < excess; ++i) jobs.erase(std::string(ends[i].second));
}

void fail_stale(QueryExecutionJob& job, QueryExecutionErrorInfo info) {
    job.status = "failed";
    job.error = info.message;
    job.error_info = std::move(info);
    job.result.reset();
}

QueryExecutionErrorInfo stale_after_run() {
    return {"stale_session", "session", "Analytical session changed while the query ran; reconnect and resubmit.",
            true};
}

void finish_job(QueryExecutionJob& job, int64_t now) {
    job.finished_at_ms = now;
    if (job.started_at_ms) job.execution_ms = elapsed_ms(*job.started_at_ms, now);
    job.total_duration_ms = elapsed_ms(job.created_at_ms, now);
}

void run_job(const AppState& app, const std::string& job_id, uint64_t session_epoch, const std::string& sql,
             const CancelToken& cancel) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(g_settings_mutex);
        hook = g_runner_start_hook;
    }
    if (hook) hook(job_id);
    auto taken = update_job(app, job_id, [](QueryExecutionJob& job) {
        int64_t now = now_ms();
        if (job.cancel_requested) {
            job.status = "canceled";
            job.finished_at_ms = now;
            job.total_duration_ms = elapsed_ms(job.created_at_ms, now);
        } else {
            job.status = "running";
            job.started_at_ms = now;
            job.queue_wait_ms = elapsed_ms(job.created_at_ms, now);
        }
    });
    if (!taken) return;
    persist(app, *taken, "status_transition");
    if (taken->status == "canceled") return;

    // The engine the job's epoch describes, not whatever the slot holds: an install puts its
    // engine there before the epoch moves on.
    const std::optional<EngineRef> engine = engine_of_epoch(app, session_epoch);
    if (!engine) {
        auto failed = update_job(app, job_id, [](QueryExecutionJob& job) {
            fail_stale(job, QueryExecutionErrorInfo::stale_session());
            finish_job(job, now_ms());
        });
        if (failed) persist(app, *failed, "failed_stale_session");
        return;
    }

    GuardedRows<ResultText> outcome =
        *engine ? run_query_text_on_engine(*engine, sql, cancel)
                : GuardedRows<ResultText>{std::nullopt, QueryExecutionErrorInfo::engine_not_configured()};
    // An engine installed while the query ran: the answer is of an engine no longer active, and
    // not what the page now shows.
    const bool engine_changed = engine_of_epoch(app, session_epoch) != engine;

    auto ended = update_job(app, job_id, [&](QueryExecutionJob& job) {
        finish_job(job, now_ms());
        if (engine_changed && !job.cancel_requested) {
            fail_stale(job, stale_after_run());
        } else if (job.cancel_requested) {
            job.status = "canceled";
            job.result.reset();
            job.error.reset();
            job.error_info = QueryExecutionErrorInfo::canceled_by_user();
        } else if (outcome.error) {
            outcome.error->message = truncate_error_text(std::move(outcome.error->message));
            job.status = "failed";
            job.error = outcome.error->message;
            job.error_info = *outcome.error;
            job.result.reset();
        } else {
            job.status = "completed";
            job.result = std::make_shared<const ResultText>(std::move(outcome.capped->result));
            job.result_truncated = outcome.capped->truncated;
            job.truncation_reason = outcome.capped->truncation_reason;
            job.error.reset();
            job.error_info.reset();
        }
    });
    if (ended) persist(app, *ended, "finished");
    app.query_jobs->with([](auto& jobs) { evict_finished_jobs(jobs, now_ms()); });
}

}  // namespace

bool QueryExecutionJob::finished() const {
    return status == "completed" || status == "failed" || status == "canceled";
}

// The truncation and timing members both job views end with, in this order.
void QueryExecutionJob::add_outcome_fields(Json& j) const {
    j["result_truncated"] = result_truncated;
    j["truncation_reason"] = or_null(truncation_reason);
    j["queue_wait_ms"] = or_null(queue_wait_ms);
    j["execution_ms"] = or_null(execution_ms);
    j["total_duration_ms"] = or_null(total_duration_ms);
    j["session_epoch"] = session_epoch;
}

QueryExecutionJob::ViewParts QueryExecutionJob::full_view_parts() const {
    ViewParts parts{Json::object(), Json::object()};
    Json& j = parts.before;
    j["job_id"] = job_id;
    j["sql"] = sql;
    j["status"] = status;
    j["created_at_ms"] = created_at_ms;
    j["started_at_ms"] = or_null(started_at_ms);
    j["finished_at_ms"] = or_null(finished_at_ms);
    j["cancel_requested"] = cancel_requested;
    j["error"] = or_null(error);
    j["error_info"] = error_info_json(error_info);
    add_outcome_fields(parts.after);
    return parts;
}

QueryExecutionJob::ViewParts QueryExecutionJob::result_view_parts() const {
    ViewParts parts{Json::object(), Json::object()};
    parts.before["job_id"] = job_id;
    parts.before["status"] = status;
    parts.after["error"] = or_null(error);
    parts.after["error_info"] = error_info_json(error_info);
    add_outcome_fields(parts.after);
    return parts;
}

Json QueryExecutionJob::assemble(ViewParts parts) const {
    Json j = std::move(parts.before);
    j["result"] = result ? result->to_json() : Json(nullptr);
    for (auto& [key, value] : parts.after.items()) j[key] = std::move(value);
    return j;
}

std::string QueryExecutionJob::assemble_text(const ViewParts& parts) const {
    // Each part's members without its braces, with the result written between them.
    std::string before = compact_json(parts.before);
    std::string after = compact_json(parts.after);
    std::string out;
    // Sized once: the rows are most of it, and growing past them would copy them again.
    out.reserve(before.size() + after.size() + (result ? result->rows.size() : 0) + 4096);
    out.append(before, 0, before.size() - 1);
    out += ",\"result\":";
    if (result) result->write_json(out);
    else out += "null";
    out += ',';
    out.append(after, 1, std::string::npos);
    return out;
}

Json QueryExecutionJob::to_json() const { return assemble(full_view_parts()); }
Json QueryExecutionJob::result_view_json() const { return assemble(result_view_parts()); }
std::string QueryExecutionJob::to_json_text() const { return assemble_text(full_view_parts()); }
std::string QueryExecutionJob::result_view_json_text() const { return assemble_text(result_view_parts()); }

std::string QueryExecutionJob::checkpoint_details() const {
    Json j = Json::object();
    j["createdAtMs"] = created_at_ms;
    j["startedAtMs"] = or_null(started_at_ms);
    j["finishedAtMs"] = or_null(finished_at_ms);
    j["queueWaitMs"] = or_null(queue_wait_ms);
    j["executionMs"] = or_null(execution_ms);
    j["totalDurationMs"] = or_null(total_duration_ms);
    j["error"] = or_null(error);
    j["errorInfo"] = error_info_json(error_info);
    j["resultTruncated"] = result_truncated;
    j["truncationReason"] = or_null(truncation_reason);
    j["sessionEpoch"] = session_epoch;
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void set_runner_start_hook(std::function<void(const std::string& job_id)> hook) {
    std::lock_guard lock(g_settings_mutex);
    g_runner_start_hook = std::move(hook);
}

void set_job_retention(JobRetention value) {
    std::lock_guard lock(g_settings_mutex);
    g_retention = value;
}

std::string truncate_error_text(std::string text, size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    text.resize(text::utf8_prefix(text, max_bytes).size());
    text += " … [truncated]";
    return text;
}

QueryExecutionJob submit_query_execution_job(const AppState& app, const std::string& sql,
                                             const std::optional<uint64_t>& client_epoch) {
    check_client_epoch(app, client_epoch);
    const uint64_t epoch = current_epoch(app);

    QueryExecutionJob job;
    job.created_at_ms = now_ms();
    uint64_t counter = g_job_counter.fetch_add(1);
    job.job_id = "qjob_" + std::to_string(now_ms()) + "_" + std::to_string(counter);
    job.sql = sql;
    job.status = "queued";
    job.session_epoch = epoch;
    // The preview is stored in the knowledge base: no secret of the active engine may survive. They
    // come out of the whole text, since the preview folds white space and cuts, which leaves a
    // secret holding a run of spaces, or one across the cut, matching nothing.
    job.sql_preview = query_job_sql_preview(sanitize_connection_error(sql, secret_values_of(app.active_engine->get())));

    app.query_jobs->with([&](auto& jobs) {
        evict_finished_jobs(jobs, job.created_at_ms);
        jobs.emplace(job.job_id, std::make_shared<QueryExecutionJob>(job));
    });
    persist(app, job, "submitted");

    // A thread of its own: a long query must not hold a worker of the command pool. The copy of
    // AppState shares the slots, so the runner outlives nothing it uses.
    // A finished job's thread waits a while for the next one, which then starts without a thread
    // being created.
    spare_threads().run([app_copy = app, id = job.job_id, epoch, sql, cancel = job.cancel] {
        run_job(app_copy, id, epoch, sql, cancel);
    });
    return job;
}

std::optional<QueryExecutionJob> get_query_execution_job(const AppState& app, const std::string& job_id) {
    return app.query_jobs->with([&](auto& jobs) -> std::optional<QueryExecutionJob> {
        auto it = jobs.find(job_id);
        if (it == jobs.end()) return std::nullopt;
        return *it->second;
    });
}

std::optional<QueryExecutionJob> poll_query_execution_job(const AppState& app, const std::string& job_id,
                                                          std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    uint64_t seen = finished_count();  // read before the job, so an end in between is not missed
    for (;;) {
        auto job = get_query_execution_job(app, job_id);
        if (!job || job->finished()) return job;
        FinishedJobs& finished = finished_jobs();
        std::unique_lock lock(finished.mutex);
        if (!finished.changed.wait_until(lock, until, [&] { return finished.count != seen; })) return job;
        seen = finished.count;
    }
}

std::string poll_query_execution_result_text(const AppState& app, const std::string& job_id,
                                             std::chrono::milliseconds wait) {
    auto job = poll_query_execution_job(app, job_id, wait);
    if (!job) return "null";
    std::string text = job->result_view_json_text();
    // The job keeps its rows, and this answer copies them: both took memory the process had not
    // used yet unless room was made before. The next answer of this size needs as much again
    // (its rows, where they end, the copy), so that room is made while this answer travels,
    // rather than page by page inside the next query and poll.
    constexpr size_t kWorthWarming = 64 * 1024;
    if (job->result && text.size() >= kWorthWarming)
        spare_threads().run([room = 3 * text.size()] { warm_heap_room(room); });
    return text;
}

std::optional<QueryExecutionJob> cancel_query_execution_job(const AppState& app, const std::string& job_id) {
    bool stop_running = false;
    auto snapshot = update_job(app, job_id, [&](QueryExecutionJob& job) {
        job.cancel_requested = true;
        if (job.status == "queued") {
            int64_t now = now_ms();
            job.status = "canceled";
            job.finished_at_ms = now;
            job.total_duration_ms = elapsed_ms(job.created_at_ms, now);
            job.error_info = QueryExecutionErrorInfo::canceled_by_user();
        } else if (job.status == "running") {
            job.status = "cancel_requested";
            stop_running = true;
        }
    });
    if (!snapshot) return std::nullopt;
    // Outside the registry lock: stopping a query may talk to its server.
    if (stop_running) snapshot->cancel.cancel();
    persist(app, *snapshot, "cancel_requested");
    return snapshot;
}

QueryExecutionJob retry_query_execution_job(const AppState& app, const std::string& job_id,
                                            const std::optional<uint64_t>& client_epoch) {
    auto original = get_query_execution_job(app, job_id);
    if (!original)
        throw InvalidInput("Original job not found in active session; only in-session retries are supported right now.");
    QueryExecutionJob job = submit_query_execution_job(app, original->sql, client_epoch);
    update_job(app, job.job_id, [&](QueryExecutionJob& fresh) { fresh.truncation_reason = "retry_of:" + job_id; });
    return job;
}

std::vector<QueryExecutionJob> list_query_execution_jobs(const AppState& app, std::optional<uint64_t> limit) {
    uint64_t n = std::clamp<uint64_t>(limit.value_or(50), 1, 500);
    return app.query_jobs->with([&](auto& jobs) {
        std::vector<QueryExecutionJob> out;
        out.reserve(jobs.size());
        for (const auto& [id, job] : jobs) out.push_back(*job);
        std::stable_sort(out.begin(), out.end(),
                         [](const auto& a, const auto& b) { return a.created_at_ms > b.created_at_ms; });
        if (out.size() > n) out.resize(n);
        return out;
    });
}

}  // namespace varnoth
