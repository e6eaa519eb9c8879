// The one interface every analytical source is reached through.
//
// An engine is built once and then shared (std::shared_ptr) by any number of tasks calling it at
// the same time; it keeps no per-call state and holds no lock across I/O beyond its own
// connection pool. Calls block the calling worker thread (handlers run on the worker pool).
//
// Cancelling: each call takes a CancelToken. The query-execution layer keeps a copy of the token
// it passed and calls cancel() on a time-out or a user's cancel; the engine then stops the work on
// the source (for PostgreSQL a cancel request to the server) and the call throws QueryCancelled.
// Because the token belongs to one call, cancelling it never disturbs other calls on the same
// engine. Time-outs are applied above the engines, not in them; an engine learns how many rows
// the caller keeps, or the caps that cut its answer, so it need not read, convert or hold the
// rest.
#pragma once
#include "common/error.hpp"
#include "query_engine/cancel_token.hpp"
#include "query_engine/column_visitor.hpp"
#include "query_engine/records.hpp"
#include "query_engine/result_caps.hpp"
#include "query_engine/result_text.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace varnoth {

// Thrown by an engine call whose token was cancelled before or while it ran.
class QueryCancelled : public Error {
public:
    QueryCancelled() : Error("Query cancelled") {}
};

class QueryEngine {
public:
    virtual ~QueryEngine() = default;

    // Runs the SQL text and returns the whole result. Errors carry the driver's message unchanged,
    // or the engine's own message.
    virtual QueryResult execute_query(std::string_view sql, const CancelToken& cancel = CancelToken()) const = 0;

    // The same answer cut to its first `max_rows` rows. Engines that can stop early (or skip
    // converting the rest) override it; this one reads the whole result and drops the rest.
    virtual QueryResult execute_query_limited(std::string_view sql, uint64_t max_rows,
                                              const CancelToken& cancel = CancelToken()) const;

    // The same first rows written as their JSON text. Engines that can write it from their own
    // data override it; this one converts the rows of execute_query_limited.
    virtual ResultText execute_query_text(std::string_view sql, uint64_t max_rows,
                                          const CancelToken& cancel = CancelToken()) const;

    // The rows the caps keep, cut and explained as apply_result_caps cuts them (result_caps.hpp).
    // Engines that can stop reading where the caps cut override it, so an answer that decodes to
    // far more than the byte cap is never held whole; this one reads one row past the row cap and
    // cuts what came.
    virtual Capped<QueryResult> execute_query_capped(std::string_view sql, const ResultCaps& caps,
                                                     const CancelToken& cancel = CancelToken()) const;
    // The same rows written as their JSON text.
    virtual Capped<ResultText> execute_query_text_capped(std::string_view sql, const ResultCaps& caps,
                                                         const CancelToken& cancel = CancelToken()) const;

    // The answer's column names, number of rows and first row, for callers that need no more of it
    // (a pipeline step, a data-quality assertion). Engines that read their answer in pieces
    // override it to count the rows as they come without holding them; this one reads the whole
    // answer.
    virtual RowCount count_query_rows(std::string_view sql, const CancelToken& cancel = CancelToken()) const;

    // The same first rows handed to `visitor` column by column (see column_visitor.hpp). Engines
    // that can read their own columns override it; this one visits the rows of
    // execute_query_limited. An error or a cancel may come after some cells were visited.
    virtual void visit_query_columns(std::string_view sql, uint64_t max_rows, ColumnVisitor& visitor,
                                     const CancelToken& cancel = CancelToken()) const;

    // Lists tables and columns. An empty catalog or schema means the engine's configured one;
    // only engines with catalogs read them (every caller passes empty texts).
    virtual SchemaInfo get_schema_info(std::string_view catalog, std::string_view schema,
                                       const CancelToken& cancel = CancelToken()) const = 0;

    // The engine type's fixed kind text (see kinds.hpp).
    virtual std::string_view engine_kind() const = 0;
};

// Keeps the first `max_rows` rows of `result`.
void keep_first_rows(QueryResult& result, uint64_t max_rows);

}  // namespace varnoth
