#include "query_engine/postgres_engine.hpp"

#include "common/error.hpp"
#include "common/log.hpp"
#include "query_engine/kinds.hpp"
#include "query_engine/paged_rows.hpp"
#include "query_engine/pg_statement_wait.hpp"
#include "query_engine/pg_rows.hpp"
#include "query_engine/pg_statements.hpp"

#include <libpq-fe.h>

#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace varnoth {
namespace {

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

// How a statement ended: its first error, otherwise its last result, and whether it was
// cancelled because its rows were no longer wanted.
struct Collected {
    ResultPtr last{nullptr, &PQclear};
    bool cut = false;                // cancelled on the server once the sink had what it keeps
    std::exception_ptr sink_failed;  // the sink's error, after which the statement was stopped
};

// Takes the results of the statement just sent until it ends, the rows (in single-row mode) into
// `rows` one at a time as they arrive, so they are converted while the server still sends the
// rest and the whole result is never held in libpq's form. Once the sink wants no more and a
// further row arrives, or it fails, the statement is stopped: cancelled on the server when
// `may_cancel`, otherwise read to its end with its rows dropped. The wait's cancel hook is
// removed before the connection goes back to the pool, so a late cancel can never reach the next
// statement on that connection.
Collected collect(PGconn* conn, PgStatementWait& wait, PgRowSink* rows, bool may_cancel) {
    Collected out;
    enum class Taking { Rows, Declined, Stopped } taking = Taking::Rows;
    const auto stop = [&] {
        taking = Taking::Stopped;
        if (!may_cancel) return;
        wait.stop();
        out.cut = true;
    };
    for (;;) {
        wait.wait();
        PGresult* r = PQgetResult(conn);
        if (!r) break;
        ResultPtr next(r, &PQclear);
        if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
            if (taking == Taking::Declined) stop();
            if (taking != Taking::Rows) continue;
            try {
                rows->describe(r);
                if (!rows->take(r)) taking = Taking::Declined;
            } catch (...) {
                out.sink_failed = std::current_exception();
                stop();
            }
            continue;
        }
        if (!out.last || PQresultStatus(out.last.get()) != PGRES_FATAL_ERROR) out.last = std::move(next);
    }
    // A cut statement's rows stand even when the cancel left no result (a connection given up).
    if (!out.last && !out.cut && !out.sink_failed) throw Error(pg_message(PQerrorMessage(conn)));
    return out;
}

bool failed(const PGresult* r) {
    const ExecStatusType status = PQresultStatus(r);
    return status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE || status == PGRES_NONFATAL_ERROR;
}

ResultPtr checked(ResultPtr outcome, const CancelToken& cancel) {
    if (!failed(outcome.get())) return outcome;
    if (cancel.cancelled()) throw QueryCancelled();
    throw Error(pg_message(PQresultErrorMessage(outcome.get())));
}

// The outcome of a statement whose rows went to a sink: a cut statement's rows are its answer,
// whatever the cancel left as its end, unless the caller cancelled too.
void check_rows(Collected& collected, const CancelToken& cancel) {
    if (cancel.cancelled() && (collected.cut || failed(collected.last.get()))) throw QueryCancelled();
    if (collected.sink_failed) std::rethrow_exception(collected.sink_failed);
    if (!collected.cut) collected.last = checked(std::move(collected.last), cancel);
}

// Runs a statement that ends what the connection did (ROLLBACK, DEALLOCATE) with the simple
// protocol, never cancelled; a server that does not answer it within the give-up time has the
// connection shut. Throws Error when it fails.
void run_closing(PgConnection& c, const std::string& sql) {
    if (!PQsendQuery(c.handle, sql.c_str())) throw Error(pg_message(PQerrorMessage(c.handle)));
    PgStatementWait wait = PgStatementWait::closing(c.handle, c.give_up_after, sql);
    Collected collected = collect(c.handle, wait, nullptr, false);
    if (wait.given_up())
        throw Error("PostgreSQL did not answer " + sql + " within " + std::to_string(c.give_up_after.count()) +
                    " ms; the connection was closed");
    if (failed(collected.last.get())) throw Error(pg_message(PQresultErrorMessage(collected.last.get())));
}

// ROLLBACK after a failure, which the caller reports: its own failure is only logged.
void roll_back_after_failure(PgConnection& c) {
    try {
        run_closing(c, "ROLLBACK");
    } catch (const Error& e) {
        log::warn("postgres", std::string("ROLLBACK after a failed statement failed: ") + e.what());
    }
}

// Closes the statements the cache gives up. Only outside a transaction: there a failing close
// cannot abort the caller's work, so its failure (one already closed by the caller's own SQL) is
// of no consequence, unless the connection itself went.
void close_given_up(PgConnection& c) {
    while (auto name = c.statements.take_to_close()) {
        try {
            run_closing(c, "DEALLOCATE " + *name);
        } catch (const Error& e) {
            if (PQstatus(c.handle) != CONNECTION_OK) throw;
            log::debug("postgres", e.what());
        }
    }
}

// How a statement just sent ended; rows (in single-row mode) go to `rows`.
Collected collect_sent(PgConnection& c, const CancelToken& cancel, PgRowSink* rows, bool may_cancel) {
    PgStatementWait wait(c.handle, cancel, c.give_up_after);
    return collect(c.handle, wait, rows, may_cancel);
}

// The name of `sql`'s prepared statement on this connection, prepared now when it is not yet;
// nothing when the text is to run unnamed: too long to keep, or no room inside a transaction
// (closing one there could abort it). A text the server refuses to prepare is not kept.
std::optional<std::string> prepared_name(PgConnection& c, const std::string& sql, const CancelToken& cancel) {
    PgStatementCache& cache = c.statements;
    if (!PgStatementCache::cacheable(sql)) return std::nullopt;
    if (auto name = cache.find(sql)) return name;
    const PGTransactionStatusType tx = PQtransactionStatus(c.handle);
    if (tx == PQTRANS_INERROR) return std::nullopt;  // it fails there as it would unnamed
    if (tx == PQTRANS_IDLE) close_given_up(c);
    if (cache.full()) return std::nullopt;
    std::string name = cache.next_name();
    if (!PQsendPrepare(c.handle, name.c_str(), sql.c_str(), 0, nullptr))
        throw Error(pg_message(PQerrorMessage(c.handle)));
    checked(collect_sent(c, cancel, nullptr, false).last, cancel);
    cache.add(sql, name);
    return name;
}

// A kept statement the server no longer runs as prepared: closed by the caller's own SQL
// (DEALLOCATE, DISCARD), or its tables changed the columns it returns. It is forgotten; true
// when it may simply be prepared and run again, which is outside a transaction only (the
// statement did not start, but inside a transaction the error has already aborted it).
bool went_stale(PgConnection& c, const std::string& sql, const PGresult* r) {
    if (!failed(r)) return false;
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    const std::string_view code = state ? state : "";
    const bool closed = code == "26000";
    const bool reshaped = code == "0A000" && std::string_view(PQresultErrorMessage(r)).find(
                                                 "cached plan must not change result type") != std::string_view::npos;
    if (!closed && !reshaped) return false;
    auto name = c.statements.forget(sql);
    const bool outside = PQtransactionStatus(c.handle) == PQTRANS_IDLE;
    if (reshaped && name) c.statements.close_later(std::move(*name));  // it still exists on the server
    return outside;
}

// Runs one statement with the extended protocol (which refuses several statements in one text),
// as a statement prepared once per connection and kept for the next call with the same text.
// With `rows`, the statement is stopped once they want no more: cancelled when that undoes
// nothing it was asked to do (a query that only reads, outside a transaction block, where the
// cancel would abort the block), otherwise read to its end with the rest dropped.
Collected run_on(PgConnection& c, std::string_view sql, const CancelToken& cancel, PgRowSink* rows = nullptr) {
    const std::string text(sql);
    const bool may_cancel = rows && PQtransactionStatus(c.handle) == PQTRANS_IDLE && pg_statement_only_reads(text);
    for (bool first = true;; first = false) {
        const auto name = prepared_name(c, text, cancel);
        const int sent = name ? PQsendQueryPrepared(c.handle, name->c_str(), 0, nullptr, nullptr, nullptr, 0)
                              : PQsendQueryParams(c.handle, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        if (!sent) throw Error(pg_message(PQerrorMessage(c.handle)));
        if (rows) PQsetSingleRowMode(c.handle);
        Collected outcome = collect_sent(c, cancel, rows, may_cancel);
        if (name && first && went_stale(c, text, outcome.last.get())) continue;
        return outcome;
    }
}

void run_command(PgConnection& c, std::string_view sql, const CancelToken& cancel) {
    checked(std::move(run_on(c, sql, cancel).last), cancel);
}

// The statement's rows through `sink`, and what it finishes with.
template <class Sink>
auto read_on(PgConnection& c, std::string_view sql, const CancelToken& cancel, Sink&& sink) {
    Collected collected = run_on(c, sql, cancel, &sink);
    check_rows(collected, cancel);
    sink.describe(collected.last.get());  // the columns of an answer without rows
    return sink.finish();
}

QueryResult first_rows_on(PgConnection& c, std::string_view sql, uint64_t max_rows, const FollowLimits& bound,
                          const CancelToken& cancel) {
    return read_on(c, sql, cancel,
                   PgValueRows<FirstRows>(FirstRows(max_rows), PeerFollow("PostgreSQL query", bound)));
}

constexpr const char* kSchemaSql =
    "SELECT table_name, column_name, data_type, is_nullable\n"
    "             FROM information_schema.columns \n"
    "             WHERE table_schema = 'public'\n"
    "             ORDER BY table_name, ordinal_position;";

// What `read` gives, read inside a READ ONLY transaction that is then rolled back.
template <class Read>
auto read_only_on(PgConnection& c, const CancelToken& cancel, Read&& read) {
    run_command(c, "BEGIN TRANSACTION READ ONLY", cancel);
    std::optional<decltype(read())> result;
    try {
        result.emplace(read());
    } catch (...) {
        // The connection goes back to the pool: it must not stay inside the transaction.
        roll_back_after_failure(c);
        throw;
    }
    run_closing(c, "ROLLBACK");
    return std::move(*result);
}

// Every statement on one borrowed connection, one at a time (a libpq connection serves one
// caller). The engine is kept alive for the pool the connection goes back to.
class PgHeldConnection final : public PgConnectionCalls {
public:
    PgHeldConnection(std::shared_ptr<const PgWireEngine> engine, PgPool::Lease lease)
        : engine_(std::move(engine)), lease_(std::move(lease)) {}

    std::string_view engine_kind() const override { return engine_->engine_kind(); }

protected:
    void with_connection(const CancelToken&, const std::function<void(PgConnection&)>& call) const override {
        std::lock_guard lock(mutex_);
        call(lease_.get());
    }
    const FollowLimits& read_limits() const override { return engine_->read_limits(); }

private:
    std::shared_ptr<const PgWireEngine> engine_;  // declared first: the lease goes back before it
    mutable std::mutex mutex_;
    PgPool::Lease lease_;
};

}  // namespace

template <class Call>
auto PgConnectionCalls::on_connection(const CancelToken& cancel, Call&& call) const {
    std::optional<decltype(call(std::declval<PgConnection&>()))> out;
    with_connection(cancel, [&](PgConnection& c) { out.emplace(call(c)); });
    return std::move(*out);
}

QueryResult PgConnectionCalls::execute_query(std::string_view sql, const CancelToken& cancel) const {
    return execute_query_limited(sql, std::numeric_limits<uint64_t>::max(), cancel);
}

QueryResult PgConnectionCalls::execute_query_limited(std::string_view sql, uint64_t max_rows,
                                                     const CancelToken& cancel) const {
    return on_connection(cancel, [&](PgConnection& c) { return first_rows_on(c, sql, max_rows, read_limits(), cancel); });
}

Capped<QueryResult> PgConnectionCalls::execute_query_capped(std::string_view sql, const ResultCaps& caps,
                                                            const CancelToken& cancel) const {
    return on_connection(cancel, [&](PgConnection& c) {
        return read_on(c, sql, cancel, PgValueRows<CappedRows<QueryResult>>(CappedRows<QueryResult>(caps)));
    });
}

Capped<ResultText> PgConnectionCalls::execute_query_text_capped(std::string_view sql, const ResultCaps& caps,
                                                                const CancelToken& cancel) const {
    return on_connection(cancel, [&](PgConnection& c) { return read_on(c, sql, cancel, PgTextRows(caps)); });
}

RowCount PgConnectionCalls::count_query_rows(std::string_view sql, const CancelToken& cancel) const {
    return on_connection(cancel, [&](PgConnection& c) { return read_on(c, sql, cancel, PgCountedRows()); });
}

QueryResult PgConnectionCalls::execute_read_only_query(std::string_view sql, const CancelToken& cancel) const {
    return on_connection(cancel, [&](PgConnection& c) {
        return read_only_on(c, cancel, [&] {
            return first_rows_on(c, sql, std::numeric_limits<uint64_t>::max(), read_limits(), cancel);
        });
    });
}

Capped<QueryResult> PgConnectionCalls::execute_read_only_query_capped(std::string_view sql, const ResultCaps& caps,
                                                                      const CancelToken& cancel) const {
    return on_connection(cancel, [&](PgConnection& c) {
        return read_only_on(c, cancel, [&] {
            return read_on(c, sql, cancel, PgValueRows<CappedRows<QueryResult>>(CappedRows<QueryResult>(caps)));
        });
    });
}

RowCount PgConnectionCalls::count_read_only_query_rows(std::string_view sql, const CancelToken& cancel) const {
    return on_connection(cancel, [&](PgConnection& c) {
        return read_only_on(c, cancel, [&] { return read_on(c, sql, cancel, PgCountedRows()); });
    });
}

SchemaInfo PgConnectionCalls::get_schema_info(std::string_view, std::string_view, const CancelToken& cancel) const {
    return on_connection(cancel, [&](PgConnection& c) { return read_on(c, kSchemaSql, cancel, PgSchemaRows(read_limits())); });
}

PgWireEngine::PgWireEngine(PgConnectSettings settings, PgPoolLimits limits)
    : host_(settings.host), port_(settings.port), database_(settings.database), user_(settings.user) {
    settings.ssl_mode = parse_ssl_mode(settings.ssl_mode);
    pool_ = std::make_unique<PgPool>(std::move(settings), limits);
}

void PgWireEngine::with_connection(const CancelToken& cancel, const std::function<void(PgConnection&)>& call) const {
    PgPool::Lease lease = pool_->acquire(cancel);
    call(lease.get());
}

const FollowLimits& PgWireEngine::read_limits() const { return pool_->limits().reads; }

std::shared_ptr<const QueryEngine> PgWireEngine::hold_connection(std::shared_ptr<const PgWireEngine> engine,
                                                                 const CancelToken& cancel) {
    PgPool::Lease lease = engine->pool_->acquire(cancel);
    return std::make_shared<PgHeldConnection>(std::move(engine), std::move(lease));
}

std::string_view PostgreSQLEngine::engine_kind() const { return kinds::kPostgreSQL; }
std::string_view RedshiftEngine::engine_kind() const { return kinds::kRedshift; }

}  // namespace varnoth
