// The guard every query from the page passes through: a time-out that really stops the query (the
// engine's cancel hook), a row cap then a byte cap on the result, and a classified failure the
// page can show and decide on. The three limits are read from the environment for every query.
#pragma once
#include "common/error.hpp"
#include "common/json.hpp"
#include "query_engine/cancel_token.hpp"
#include "query_engine/records.hpp"
#include "query_engine/result_caps.hpp"
#include "query_engine/result_text.hpp"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace varnoth {

class ColumnVisitor;
class QueryEngine;
struct AppState;

struct QueryGuardrails {
    uint64_t timeout_ms = 30000;
    uint64_t row_cap = 10000;
    uint64_t byte_cap = 5242880;
};

// The variable's value as an unsigned decimal (one optional leading "+", nothing else), raised to
// at least 1 and lowered to `maximum`; `fallback` when unset or not such a number.
uint64_t read_env_limit(const char* variable, uint64_t fallback, uint64_t maximum);
QueryGuardrails query_guardrails();

// Milliseconds since the Unix epoch; 0 before it.
int64_t now_ms();
// The difference of two readings, raised to 0 (a clock that stepped back).
int64_t elapsed_ms(int64_t from, int64_t to);

// One line: white-space runs become one space, at most 240 characters.
std::string query_job_sql_preview(std::string_view sql);

struct QueryExecutionErrorInfo {
    std::string code;
    std::string category;
    std::string message;
    bool retryable = false;

    Json to_json() const;  // "code", "category", "message", "retryable"

    static QueryExecutionErrorInfo timeout(uint64_t timeout_ms);
    static QueryExecutionErrorInfo canceled_by_user();
    static QueryExecutionErrorInfo stale_session();
    static QueryExecutionErrorInfo engine_not_configured();
};

// Classifies by what the failure is, never by words in its text: a cancelled call is
// "query_canceled", a call stopped by the deadline "query_timeout", a StaleSession error
// "stale_session", everything else "query_execution_failed" with the error's message.
QueryExecutionErrorInfo classify_query_error(const std::exception& error, bool timed_out);

// Refusal of SQL written against an earlier analytical session.
class StaleSession : public Error {
public:
    using Error::Error;
};

using CappedResult = Capped<QueryResult>;

// Keeps rows until the row cap, then until their compact JSON texts would pass the byte cap.
CappedResult apply_query_result_caps(QueryResult result, uint64_t row_cap, uint64_t byte_cap);
// The same on rows already written as text.
Capped<ResultText> apply_query_result_caps(ResultText result, uint64_t row_cap, uint64_t byte_cap);

// Either a capped result or a classified failure; never anything else.
template <class Rows>
struct GuardedRows {
    std::optional<Capped<Rows>> capped;
    std::optional<QueryExecutionErrorInfo> error;
    bool ok() const { return capped.has_value(); }
};
using GuardedOutcome = GuardedRows<QueryResult>;

// Thrown by execute_with_timeout when its deadline stopped the call; the text is the page's.
class QueryTimedOut : public Error {
public:
    using Error::Error;
};

// The most bytes of row text a sample keeps: a sample cut short still serves, and a few bytes of a
// file can decode to gigabytes (one long dictionary text in every row).
inline constexpr uint64_t kSampleMaxBytes = uint64_t{64} << 20;

// The call under the time-out alone (answered at its time, as run_query_on_engine's), reading at
// most `max_rows` rows, and only while their texts add up to at most kSampleMaxBytes, for callers
// that bound the result themselves (a sample's LIMIT), with whether the byte bound cut it. The
// engine's error passes through unchanged.
Capped<QueryResult> execute_with_timeout(const std::shared_ptr<QueryEngine>& engine, std::string_view sql, uint64_t max_rows,
                                 uint64_t timeout_ms, const CancelToken& cancel = CancelToken());

// The same call handing the rows to `visitor` column by column instead of returning them. Once the
// first cell is handed over, the call is waited for, so `visitor` is never reached after return.
void visit_with_timeout(const std::shared_ptr<QueryEngine>& engine, std::string_view sql, uint64_t max_rows,
                        uint64_t timeout_ms, ColumnVisitor& visitor, const CancelToken& cancel = CancelToken());

// Runs the SQL on the engine under the guardrails. The call runs on a thread of its own: at the
// deadline its token is cancelled, which stops the work on the source, and the time-out is the
// answer at once, the call ending by itself. `cancel` lets a caller (a user's cancel) stop it too,
// answered as a cancel at once. Only the kept rows are read where the engine can stop reading.
GuardedOutcome run_query_on_engine(const std::shared_ptr<QueryEngine>& engine, std::string_view sql,
                                   const CancelToken& cancel = CancelToken());
// The same for SQL this system did not write (an agent's, a model's): where the engine offers a
// read-only transaction (PostgreSQL, Redshift) the query runs inside one that is rolled back, so
// a function that writes fails on the server. Elsewhere the caller's own checks are all there is.
GuardedOutcome run_read_only_query_on_engine(const std::shared_ptr<QueryEngine>& engine, std::string_view sql,
                                             const CancelToken& cancel = CancelToken());
// The same with the rows written as the answer's text.
GuardedRows<ResultText> run_query_text_on_engine(const std::shared_ptr<QueryEngine>& engine, std::string_view sql,
                                                 const CancelToken& cancel = CancelToken());

// The same on the engine active now ("engine_not_configured" when there is none). The active slot
// is locked only to copy the handle.
GuardedOutcome run_data_plane_query(const AppState& app, std::string_view sql,
                                    const CancelToken& cancel = CancelToken());
// The same with the rows written as the answer's text (the polled job views).
GuardedRows<ResultText> run_data_plane_query_text(const AppState& app, std::string_view sql,
                                              const CancelToken& cancel = CancelToken());

}  // namespace varnoth
