#include "sessions/guardrails.hpp"

#include "app/app_state.hpp"
#include "common/time.hpp"
#include "common/unicode_text.hpp"
#include "query_engine/engine.hpp"
#include "sessions/deadline_timer.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>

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

namespace {

// Where the caps cut a result: the rows kept and the bytes of their texts.
struct Cut {
    size_t kept = 0;
    uint64_t total = 0;
    bool byte_cap_hit = false;
};

// Keeps rows, in order, until the next one's text would pass the byte cap.
template <class SizeOf>
Cut cut_at_byte_cap(size_t rows, uint64_t byte_cap, SizeOf&& size_of) {
    Cut cut;
    for (; cut.kept < rows; ++cut.kept) {
        const uint64_t size = size_of(cut.kept);
        const uint64_t next = cut.total > std::numeric_limits<uint64_t>::max() - size
                                  ? std::numeric_limits<uint64_t>::max()
                                  : cut.total + size;
        if (next > byte_cap) {
            cut.byte_cap_hit = true;
            break;
        }
        cut.total = next;
    }
    return cut;
}

template <class Rows>
Capped<Rows> capped(Rows result, size_t input_rows, const Cut& cut, uint64_t row_cap, uint64_t byte_cap) {
    Capped<Rows> out{std::move(result), cut.kept < input_rows, std::nullopt};
    if (out.truncated) {
        out.truncation_reason = cut.byte_cap_hit ? "Result truncated at " + std::to_string(cut.total) +
                                                       " bytes (cap " + std::to_string(byte_cap) + " bytes)."
                                                 : "Result truncated to " + std::to_string(cut.kept) + " rows (cap " +
                                                       std::to_string(row_cap) + " rows).";
    }
    return out;
}

}  // namespace

CappedResult apply_query_result_caps(QueryResult result, uint64_t row_cap, uint64_t byte_cap) {
    const size_t input_rows = result.rows.size();
    const size_t within_row_cap = static_cast<size_t>(std::min<uint64_t>(input_rows, row_cap));
    // Most results are far below the byte cap: a bound on their size settles it without writing them.
    uint64_t bound = 0;
    for (size_t i = 0; i < within_row_cap && bound <= byte_cap; ++i) bound += row_json_size_bound(result.rows[i]);
    Cut cut;
    if (bound <= byte_cap) {
        cut.kept = within_row_cap;
    } else {
        std::string buffer;
        cut = cut_at_byte_cap(within_row_cap, byte_cap, [&](size_t i) {
            buffer.clear();
            write_row_json(buffer, result.rows[i]);
            return static_cast<uint64_t>(buffer.size());
        });
    }
    result.rows.resize(cut.kept);
    result.row_count = cut.kept;
    return capped(std::move(result), input_rows, cut, row_cap, byte_cap);
}

Capped<ResultText> apply_query_result_caps(ResultText result, uint64_t row_cap, uint64_t byte_cap) {
    const size_t input_rows = result.row_count();
    const size_t within_row_cap = static_cast<size_t>(std::min<uint64_t>(input_rows, row_cap));
    const Cut cut = cut_at_byte_cap(within_row_cap, byte_cap, [&](size_t i) { return result.row_size(i); });
    result.keep_first_rows(cut.kept);
    return capped(std::move(result), input_rows, cut, row_cap, byte_cap);
}

namespace {

// Runs `call(token)` under a token that the deadline or the caller's `cancel` stops; a call the
// deadline stopped throws QueryTimedOut.
template <class Call>
auto under_deadline(uint64_t timeout_ms, const CancelToken& cancel, Call&& call) {
    // The call runs under its own token so the deadline can tell its cancel from the caller's.
    CancelToken call_token;
    auto timed_out = std::make_shared<std::atomic<bool>>(false);
    auto forward = cancel.on_cancel([call_token] { call_token.cancel(); });
    auto deadline = DeadlineTimer::at(DeadlineTimer::Clock::now() + std::chrono::milliseconds(timeout_ms),
                                      [call_token, timed_out] {
                                          timed_out->store(true);
                                          call_token.cancel();
                                      });
    try {
        return call(call_token);
    } catch (const std::exception&) {
        if (timed_out->load() && !cancel.cancelled()) throw QueryTimedOut(QueryExecutionErrorInfo::timeout(timeout_ms).message);
        throw;
    }
}

// The guardrails around `run(max_rows, token)`, which returns the rows the caps then cut.
template <class Rows, class Run>
GuardedRows<Rows> guarded(const CancelToken& cancel, Run&& run) {
    const QueryGuardrails limits = query_guardrails();
    GuardedRows<Rows> outcome;
    try {
        // One row past the cap tells the caps that rows were cut; the engine need not read more.
        Rows result = under_deadline(limits.timeout_ms, cancel,
                                     [&](const CancelToken& token) { return run(limits.row_cap + 1, token); });
        // An answer that is in hand is used even when the deadline fired meanwhile.
        outcome.capped = apply_query_result_caps(std::move(result), limits.row_cap, limits.byte_cap);
    } catch (const QueryTimedOut&) {
        outcome.error = QueryExecutionErrorInfo::timeout(limits.timeout_ms);
    } catch (const std::exception& error) {
        outcome.error = classify_query_error(error, false);
    }
    return outcome;
}

}  // namespace

QueryResult execute_with_timeout(const std::shared_ptr<QueryEngine>& engine, std::string_view sql, uint64_t max_rows,
                                 uint64_t timeout_ms, const CancelToken& cancel) {
    return under_deadline(timeout_ms, cancel,
                          [&](const CancelToken& token) { return engine->execute_query_limited(sql, max_rows, token); });
}

void visit_with_timeout(const std::shared_ptr<QueryEngine>& engine, std::string_view sql, uint64_t max_rows,
                        uint64_t timeout_ms, ColumnVisitor& visitor, const CancelToken& cancel) {
    under_deadline(timeout_ms, cancel, [&](const CancelToken& token) {
        engine->visit_query_columns(sql, max_rows, visitor, token);
    });
}

GuardedOutcome run_query_on_engine(const std::shared_ptr<QueryEngine>& engine, std::string_view sql,
                                   const CancelToken& cancel) {
    return guarded<QueryResult>(cancel, [&](uint64_t max_rows, const CancelToken& token) {
        return engine->execute_query_limited(sql, max_rows, token);
    });
}

GuardedOutcome run_data_plane_query(const AppState& app, std::string_view sql, const CancelToken& cancel) {
    EngineRef engine = app.active_engine->get();
    if (!engine) return GuardedOutcome{std::nullopt, QueryExecutionErrorInfo::engine_not_configured()};
    return run_query_on_engine(engine, sql, cancel);
}

GuardedRows<ResultText> run_data_plane_query_text(const AppState& app, std::string_view sql, const CancelToken& cancel) {
    EngineRef engine = app.active_engine->get();
    if (!engine) return {std::nullopt, QueryExecutionErrorInfo::engine_not_configured()};
    return guarded<ResultText>(cancel, [&](uint64_t max_rows, const CancelToken& token) {
        return engine->execute_query_text(sql, max_rows, token);
    });
}

}  // namespace varnoth
