#include "sessions/guardrails.hpp"

#include "app/app_state.hpp"
#include "common/time.hpp"
#include "common/unicode_text.hpp"
#include "query_engine/blocking_call.hpp"
#include "query_engine/engine.hpp"
#include "query_engine/postgres_engine.hpp"
#include "sessions/deadline_timer.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>

namespace varnoth {

uint64_t read_env_limit(const char* variable, uint64_t fallback, uint64_t maximum) {
    const char* raw = std::getenv(variable);
    if (!raw) return fallback;
    std::string_view text(raw);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return fallback;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return fallback;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return fallback;
        value = value * 10 + digit;
    }
    if (value == 0) return 1;
    return value > maximum ? maximum : value;
}

QueryGuardrails query_guardrails() {
    return QueryGuardrails{
        read_env_limit("VARNOTH_QUERY_TIMEOUT_MS", 30000, 300000),
        read_env_limit("VARNOTH_QUERY_ROW_CAP", 10000, 100000),
        read_env_limit("VARNOTH_QUERY_BYTE_CAP", 5242880, 52428800),
    };
}

int64_t now_ms() {
    int64_t ms = time::now_unix_ms();
    return ms < 0 ? 0 : ms;
}

int64_t elapsed_ms(int64_t from, int64_t to) { return to > from ? to - from : 0; }

std::string query_job_sql_preview(std::string_view sql) {
    // Invalid UTF-8 cannot be split into characters; show it lossily rather than fail.
    std::string valid = text::is_valid_utf8(sql) ? std::string(sql) : text::lossy_utf8(sql);
    std::string out;
    size_t chars = 0;
    bool pending_space = false;
    size_t i = 0;
    while (i < valid.size() && chars < 240) {
        size_t start = i;
        auto cp = text::detail::decode(valid, i);
        if (!cp) break;  // cannot happen on valid text
        if (text::detail::is_white_space(*cp)) {
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) {
            out += ' ';
            pending_space = false;
            if (++chars == 240) break;
        }
        out.append(valid, start, i - start);
        ++chars;
    }
    return out;
}

Json QueryExecutionErrorInfo::to_json() const {
    Json j = Json::object();
    j["code"] = code;
    j["category"] = category;
    j["message"] = message;
    j["retryable"] = retryable;
    return j;
}

QueryExecutionErrorInfo QueryExecutionErrorInfo::timeout(uint64_t timeout_ms) {
    return {"query_timeout", "timeout",
            "Query timed out after " + std::to_string(timeout_ms) + "ms. Refine the query or increase timeout.", true};
}

QueryExecutionErrorInfo QueryExecutionErrorInfo::canceled_by_user() {
    return {"query_canceled", "cancellation", "Query canceled by user request.", false};
}

QueryExecutionErrorInfo QueryExecutionErrorInfo::stale_session() {
    return {"stale_session", "session",
            "Analytical session changed while the query was queued; reconnect and resubmit.", true};
}

QueryExecutionErrorInfo QueryExecutionErrorInfo::engine_not_configured() {
    return {"engine_not_configured", "configuration", "No engine configured. Please configure a directory first.",
            false};
}

QueryExecutionErrorInfo classify_query_error(const std::exception& error, bool timed_out) {
    std::string message = error.what();
    if (timed_out) return {"query_timeout", "timeout", message, true};
    if (dynamic_cast<const QueryCancelled*>(&error)) return {"query_canceled", "cancellation", message, false};
    if (dynamic_cast<const StaleSession*>(&error)) return {"stale_session", "session", message, true};
    return {"query_execution_failed", "engine", message, true};
}

CappedResult apply_query_result_caps(QueryResult result, uint64_t row_cap, uint64_t byte_cap) {
    return apply_result_caps(std::move(result), ResultCaps{row_cap, byte_cap});
}

Capped<ResultText> apply_query_result_caps(ResultText result, uint64_t row_cap, uint64_t byte_cap) {
    return apply_result_caps(std::move(result), ResultCaps{row_cap, byte_cap});
}

namespace {

// The answer of a call running on a thread of its own. The caller waits for it until the deadline
// or its own cancel, and then leaves it: the call, its token cancelled, ends by itself holding all
// it uses (the engine, the SQL), so an engine that cannot be interrupted at once (DuckDB binding a
// wide file) does not hold the answer. A call that has begun to hand cells to the caller's own
// visitor is waited for instead.
template <class R>
struct CallState {
    void wake() {
        std::lock_guard lock(mutex);
        stop_waiting = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::optional<R> value;
    std::exception_ptr error;
    bool done = false;
    bool stop_waiting = false;  // the deadline passed, or the caller cancelled
    bool left = false;          // the caller no longer waits
    bool uses_caller = false;   // the call hands cells to the caller's visitor
};

struct Visited {};  // a visit's answer

// Runs `call(token)`, which must own what it uses, under a token that the deadline or the caller's
// `cancel` stops; a call the deadline stopped throws QueryTimedOut, one the caller stopped
// QueryCancelled.
template <class R, class Call>
R under_deadline(uint64_t timeout_ms, const CancelToken& cancel, Call call,
                 std::shared_ptr<CallState<R>> state = std::make_shared<CallState<R>>()) {
    // The call runs under its own token so the deadline can tell its cancel from the caller's.
    CancelToken call_token;
    auto timed_out = std::make_shared<std::atomic<bool>>(false);
    auto forward = cancel.on_cancel([call_token, state] {
        call_token.cancel();
        state->wake();
    });
    auto deadline = DeadlineTimer::at(DeadlineTimer::Clock::now() + std::chrono::milliseconds(timeout_ms),
                                      [call_token, timed_out, state] {
                                          timed_out->store(true);
                                          call_token.cancel();
                                          state->wake();
                                      });
    run_aside(state, [call_token, call = std::move(call)]() mutable { return call(call_token); });

    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [&] { return state->done || (state->stop_waiting && !state->uses_caller); });
    state->left = !state->done;
    // An answer that is in hand is used even when the deadline fired meanwhile.
    if (state->value) return std::move(*state->value);
    if (timed_out->load() && !cancel.cancelled()) throw QueryTimedOut(QueryExecutionErrorInfo::timeout(timeout_ms).message);
    if (state->left) throw QueryCancelled();
    std::rethrow_exception(state->error);
}

// The caller's visitor, reached only while the caller waits for the call.
class HandedVisitor final : public ColumnVisitor {
public:
    HandedVisitor(ColumnVisitor& visitor, std::shared_ptr<CallState<Visited>> state)
        : visitor_(visitor), state_(std::move(state)) {}

    void begin(const std::vector<std::string>& columns, uint64_t rows) override {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->left) throw QueryCancelled();
            state_->uses_caller = true;
        }
        visitor_.begin(columns, rows);
    }
    void begin_column(size_t index) override { visitor_.begin_column(index); }
    void null() override { visitor_.null(); }
    void text(std::string_view value) override { visitor_.text(value); }
    void value(const Json& value) override { visitor_.value(value); }

private:
    ColumnVisitor& visitor_;
    std::shared_ptr<CallState<Visited>> state_;
};

// The guardrails around `run(caps, token)`, which returns the rows the caps keep and must own what
// it uses.
template <class Rows, class Run>
GuardedRows<Rows> guarded(const CancelToken& cancel, Run run) {
    const QueryGuardrails limits = query_guardrails();
    const ResultCaps caps{limits.row_cap, limits.byte_cap};
    GuardedRows<Rows> outcome;
    try {
        outcome.capped = under_deadline<Capped<Rows>>(
            limits.timeout_ms, cancel, [run = std::move(run), caps](const CancelToken& token) { return run(caps, token); });
    } catch (const QueryTimedOut&) {
        outcome.error = QueryExecutionErrorInfo::timeout(limits.timeout_ms);
    } catch (const std::exception& error) {
        outcome.error = classify_query_error(error, false);
    }
    return outcome;
}

}  // namespace

Capped<QueryResult> execute_with_timeout(const std::shared_ptr<QueryEngine>& engine, std::string_view sql,
                                         uint64_t max_rows, uint64_t timeout_ms, const CancelToken& cancel) {
    return under_deadline<Capped<QueryResult>>(timeout_ms, cancel,
                                               [engine, sql = std::string(sql), max_rows](const CancelToken& token) {
                                                   return engine->execute_query_capped(sql, {max_rows, kSampleMaxBytes},
                                                                                       token);
                                               });
}

void visit_with_timeout(const std::shared_ptr<QueryEngine>& engine, std::string_view sql, uint64_t max_rows,
                        uint64_t timeout_ms, ColumnVisitor& visitor, const CancelToken& cancel) {
    auto state = std::make_shared<CallState<Visited>>();
    under_deadline<Visited>(
        timeout_ms, cancel,
        [engine, sql = std::string(sql), max_rows, handed = HandedVisitor(visitor, state)](
            const CancelToken& token) mutable {
            engine->visit_query_columns(sql, max_rows, handed, token);
            return Visited{};
        },
        state);
}

GuardedOutcome run_query_on_engine(const std::shared_ptr<QueryEngine>& engine, std::string_view sql,
                                   const CancelToken& cancel) {
    return guarded<QueryResult>(cancel, [engine, sql = std::string(sql)](const ResultCaps& caps, const CancelToken& token) {
        return engine->execute_query_capped(sql, caps, token);
    });
}

GuardedOutcome run_read_only_query_on_engine(const std::shared_ptr<QueryEngine>& engine, std::string_view sql,
                                             const CancelToken& cancel) {
    return guarded<QueryResult>(cancel, [engine, sql = std::string(sql)](const ResultCaps& caps, const CancelToken& token) {
        if (const auto* pg = dynamic_cast<const PgReadOnlyQueries*>(engine.get()))
            return pg->execute_read_only_query_capped(sql, caps, token);
        return engine->execute_query_capped(sql, caps, token);
    });
}

GuardedOutcome run_data_plane_query(const AppState& app, std::string_view sql, const CancelToken& cancel) {
    EngineRef engine = app.active_engine->get();
    if (!engine) return GuardedOutcome{std::nullopt, QueryExecutionErrorInfo::engine_not_configured()};
    return run_query_on_engine(engine, sql, cancel);
}

GuardedRows<ResultText> run_query_text_on_engine(const std::shared_ptr<QueryEngine>& engine, std::string_view sql,
                                                 const CancelToken& cancel) {
    return guarded<ResultText>(cancel, [engine, sql = std::string(sql)](const ResultCaps& caps, const CancelToken& token) {
        return engine->execute_query_text_capped(sql, caps, token);
    });
}

GuardedRows<ResultText> run_data_plane_query_text(const AppState& app, std::string_view sql, const CancelToken& cancel) {
    EngineRef engine = app.active_engine->get();
    if (!engine) return {std::nullopt, QueryExecutionErrorInfo::engine_not_configured()};
    return run_query_text_on_engine(engine, sql, cancel);
}

}  // namespace varnoth
