#include "query_engine/postgres_engine.hpp"

#include "common/error.hpp"
#include "common/log.hpp"
#include "query_engine/kinds.hpp"
#include "query_engine/pg_values.hpp"
#include "query_engine/result_text.hpp"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>

namespace varnoth {
namespace {

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

// A cancelled statement the server has not ended this long after is given up: a server that
// went quiet (or a backend stuck past the reach of a cancel) would otherwise hold its caller for
// ever. A server that is alive ends a cancelled statement within milliseconds.
constexpr auto kGiveUpAfterCancel = std::chrono::seconds(10);

// A statement's cancel requests. libpq's request waits for the server to close the request's
// connection, so each is sent from a thread of its own: a server that went quiet must hold
// neither the caller of cancel (the timer that runs every time-out) nor the statement's thread.
// At most one request is out at a time.
class CancelRequests {
public:
    explicit CancelRequests(PGconn* conn) : conn_(conn), shared_(std::make_shared<Shared>(PQgetCancel(conn))) {}
    CancelRequests(const CancelRequests&) = delete;
    CancelRequests& operator=(const CancelRequests&) = delete;

    // A request still out could reach the connection's next statement: it is waited for, and a
    // connection whose request does not complete is shut, so that nothing runs on it again.
    ~CancelRequests() {
        if (closed_) return;
        std::unique_lock lock(shared_->mutex);
        if (!shared_->done.wait_for(lock, kGiveUpAfterCancel, [&] { return !shared_->in_flight; }))
            shutdown(PQsocket(conn_), SHUT_RDWR);
    }

    bool usable() const { return shared_->handle != nullptr; }

    void send() const {
        {
            std::lock_guard lock(shared_->mutex);
            if (!shared_->handle || shared_->in_flight) return;
            shared_->in_flight = true;
        }
        try {
            std::thread([shared = shared_] {
                char err[256];
                PQcancel(shared->handle, err, sizeof err);  // a failure leaves the statement running
                std::lock_guard lock(shared->mutex);
                shared->in_flight = false;
                shared->done.notify_all();
            }).detach();
        } catch (const std::exception& e) {
            std::lock_guard lock(shared_->mutex);
            shared_->in_flight = false;
            log::warn("postgres", std::string("could not send a cancel request: ") + e.what());
        }
    }

    // Stops waiting for the statement: the connection is shut, which ends the wait with a broken
    // connection that the pool then drops.
    void give_up() {
        log::warn("postgres", "the server did not end a cancelled statement; its connection is closed");
        shutdown(PQsocket(conn_), SHUT_RDWR);
        closed_ = true;
    }
    bool given_up() const { return closed_; }

private:
    struct Shared {
        explicit Shared(PGcancel* h) : handle(h) {}
        ~Shared() {
            if (handle) PQfreeCancel(handle);
        }
        PGcancel* const handle;
        std::mutex mutex;
        std::condition_variable done;
        bool in_flight = false;
    };
    PGconn* const conn_;
    std::shared_ptr<Shared> shared_;
    bool closed_ = false;
};

// Waits until the statement's next result (one row in single-row mode) has arrived. A cancel
// request that reaches the server before it has read the statement is ignored there, so while the
// call is cancelled the request is repeated every 250 ms until the statement ends, and given up
// kGiveUpAfterCancel after the wait first saw the cancel. The caller keeps `cancel_seen` for the
// whole statement: rows arriving between the waits must not reset it.
void wait_for_result(PGconn* conn, CancelRequests& requests, const CancelToken& cancel,
                     std::optional<std::chrono::steady_clock::time_point>& cancel_seen) {
    constexpr int kRecheckMs = 250;
    while (PQisBusy(conn)) {
        pollfd fd{PQsocket(conn), POLLIN, 0};
        int ready = poll(&fd, 1, kRecheckMs);
        if (ready < 0 && errno != EINTR) return;  // PQgetResult reports the broken connection
        if (ready > 0 && !PQconsumeInput(conn)) return;
        if (ready != 0 || !cancel.cancelled() || requests.given_up()) continue;
        const auto now = std::chrono::steady_clock::now();
        if (!cancel_seen)
            cancel_seen = now;  // the hook sent the first request
        else if (now - *cancel_seen >= kGiveUpAfterCancel)
            requests.give_up();
        else
            requests.send();
    }
}

// Takes a statement's rows by column type, keeping the first `max_rows`.
class RowSink {
public:
    explicit RowSink(uint64_t max_rows) : max_rows_(max_rows) {}
    virtual ~RowSink() = default;

    // Rows of `r`: one at a time in single-row mode, or all of them in the final result. A value
    // that cannot be read stops the taking, and the statement's results are still drained so the
    // connection goes back to the pool idle; `finish` then throws its error.
    void add(const PGresult* r) {
        if (!described_) describe(r);
        if (error_) return;
        const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(PQntuples(r)), max_rows_ - kept_);
        try {
            for (int i = 0; i < static_cast<int>(n); ++i) take_row(r, i);
        } catch (const Error& e) {
            error_ = e.what();
        }
        kept_ += n;
    }

protected:
    virtual void take_row(const PGresult* r, int i) = 0;

    void throw_if_failed() const {
        if (error_) throw Error(*error_);
    }

    std::vector<std::string> columns_;
    std::vector<PgOid> types_;

private:
    void describe(const PGresult* r) {
        const int n_cols = PQnfields(r);
        columns_.reserve(n_cols);
        types_.reserve(n_cols);
        for (int c = 0; c < n_cols; ++c) {
            columns_.emplace_back(PQfname(r, c));
            types_.push_back(PQftype(r, c));
        }
        described_ = true;
    }

    const uint64_t max_rows_;
    uint64_t kept_ = 0;
    bool described_ = false;
    std::optional<std::string> error_;
};

std::string_view cell_text(const PGresult* r, int i, int c) {
    return std::string_view(PQgetvalue(r, i, c), PQgetlength(r, i, c));
}

// Rows as the result record's values.
class RecordRows final : public RowSink {
public:
    using RowSink::RowSink;

    // `last` is the statement's final result: it names the columns when no row came before it.
    QueryResult finish(const PGresult* last) {
        add(last);
        throw_if_failed();
        return QueryResult::make(std::move(columns_), std::move(rows_));
    }

private:
    void take_row(const PGresult* r, int i) override {
        Row row;
        row.reserve(types_.size());
        for (size_t c = 0; c < types_.size(); ++c) {
            if (PQgetisnull(r, i, static_cast<int>(c)))
                row.emplace_back(nullptr);
            else
                row.push_back(pg_value_to_json(types_[c], cell_text(r, i, static_cast<int>(c))));
        }
        rows_.push_back(std::move(row));
    }

    std::vector<Row> rows_;
};

// Rows written straight as their JSON text, the same text the record's values would give.
class TextRows final : public RowSink {
public:
    using RowSink::RowSink;

    ResultText finish(const PGresult* last) {
        add(last);
        throw_if_failed();
        text_.columns = std::move(columns_);
        return std::move(text_);
    }

private:
    void take_row(const PGresult* r, int i) override {
        std::string& out = text_.rows;
        if (!text_.row_ends.empty()) out += ',';
        out += '[';
        for (size_t c = 0; c < types_.size(); ++c) {
            if (c) out += ',';
            const int column = static_cast<int>(c);
            if (PQgetisnull(r, i, column))
                out += "null";
            else if (pg_value_is_its_text(types_[c]))
                cells_.write_text(cell_text(r, i, column));  // no value built for a text cell
            else
                cells_.write(pg_value_to_json(types_[c], cell_text(r, i, column)));
        }
        out += ']';
        text_.end_row();
    }

    ResultText text_;
    CellTextWriter cells_{text_.rows};
};

// Waits for the results of the statement just sent and returns the first error, otherwise the
// last result. While it runs, cancelling `cancel` sends the server a cancel request; the
// registration is removed before the connection goes back to the pool, so a late cancel can never
// reach the next statement on that connection. With `rows`, rows are handed to it one at a time
// as they arrive (single-row mode), so they are converted while the server still sends the rest
// and the whole result is never held in libpq's form; the returned result then holds none of them.
ResultPtr collect(PGconn* conn, const CancelToken& cancel, RowSink* rows) {
    CancelRequests requests(conn);
    CancelToken::Registration stop;
    if (requests.usable()) stop = cancel.on_cancel([&requests] { requests.send(); });

    ResultPtr outcome(nullptr, &PQclear);
    std::optional<std::chrono::steady_clock::time_point> cancel_seen;
    for (;;) {
        wait_for_result(conn, requests, cancel, cancel_seen);
        PGresult* r = PQgetResult(conn);
        if (!r) break;
        ResultPtr next(r, &PQclear);
        if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
            if (!outcome) rows->add(r);
            continue;
        }
        if (!outcome || PQresultStatus(outcome.get()) != PGRES_FATAL_ERROR) outcome = std::move(next);
    }
    stop.reset();
    if (!outcome) throw Error(pg_message(PQerrorMessage(conn)));
    return outcome;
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

// Closes the statements the cache gives up. Only outside a transaction: there a failing close
// cannot abort the caller's work, so its failure (one already closed by the caller's own SQL) is
// of no consequence.
void close_given_up(PgConnection& c) {
    while (auto name = c.statements.take_to_close()) PQclear(PQexec(c.handle, ("DEALLOCATE " + *name).c_str()));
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
    checked(collect(c.handle, cancel, nullptr), cancel);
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
// as a statement prepared once per connection and kept for the next call with the same text, and
// returns its result.
ResultPtr run_on(PgConnection& c, std::string_view sql, const CancelToken& cancel, RowSink* rows = nullptr) {
    const std::string text(sql);
    for (bool first = true;; first = false) {
        const auto name = prepared_name(c, text, cancel);
        const int sent = name ? PQsendQueryPrepared(c.handle, name->c_str(), 0, nullptr, nullptr, nullptr, 0)
                              : PQsendQueryParams(c.handle, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        if (!sent) throw Error(pg_message(PQerrorMessage(c.handle)));
        if (rows) PQsetSingleRowMode(c.handle);
        ResultPtr outcome = collect(c.handle, cancel, rows);
        if (name && first && went_stale(c, text, outcome.get())) continue;
        return checked(std::move(outcome), cancel);
    }
}

// The first `max_rows` rows of the statement's result, as values or as text.
template <class Rows>
auto query_on(PgConnection& conn, std::string_view sql, uint64_t max_rows, const CancelToken& cancel) {
    Rows rows(max_rows);
    ResultPtr last = run_on(conn, sql, cancel, &rows);
    return rows.finish(last.get());
}

ResultPtr run_statement(PgPool& pool, std::string_view sql, const CancelToken& cancel) {
    PgPool::Lease lease = pool.acquire(cancel);
    return run_on(lease.get(), sql, cancel);
}

constexpr const char* kSchemaSql =
    "SELECT table_name, column_name, data_type, is_nullable\n"
    "             FROM information_schema.columns \n"
    "             WHERE table_schema = 'public'\n"
    "             ORDER BY table_name, ordinal_position;";

QueryResult read_only_on(PgConnection& conn, std::string_view sql, const CancelToken& cancel) {
    run_on(conn, "BEGIN TRANSACTION READ ONLY", cancel);
    try {
        QueryResult result = query_on<RecordRows>(conn, sql, std::numeric_limits<uint64_t>::max(), cancel);
        run_on(conn, "ROLLBACK", CancelToken());
        return result;
    } catch (...) {
        // The connection goes back to the pool: it must not stay inside the transaction.
        PQclear(PQexec(conn.handle, "ROLLBACK"));
        throw;
    }
}

SchemaInfo schema_of(PGresult* r) {
    static const char* const kFields[] = {"table_name", "column_name", "data_type", "is_nullable"};
    SchemaInfo schema;
    for (int i = 0; i < PQntuples(r); ++i) {
        for (int c = 0; c < 4; ++c)
            if (PQgetisnull(r, i, c))
                throw Error(std::string("information_schema.columns returned a NULL ") + kFields[c]);
        std::string table = PQgetvalue(r, i, 0);
        // Rows arrive ordered by table name, so a table's columns are consecutive.
        if (schema.tables.empty() || schema.tables.back().name != table) schema.tables.push_back({table, {}});
        schema.tables.back().columns.push_back(
            {PQgetvalue(r, i, 1), PQgetvalue(r, i, 2), std::string_view(PQgetvalue(r, i, 3)) == "YES",
             std::nullopt, std::nullopt});
    }
    return schema;
}

// Every statement on one borrowed connection, one at a time (a libpq connection serves one
// caller). The engine is kept alive for the pool the connection goes back to.
class PgHeldConnection final : public QueryEngine, public PgReadOnlyQueries {
public:
    PgHeldConnection(std::shared_ptr<const PgWireEngine> engine, PgPool::Lease lease)
        : engine_(std::move(engine)), lease_(std::move(lease)) {}

    QueryResult execute_query(std::string_view sql, const CancelToken& cancel) const override {
        return execute_query_limited(sql, std::numeric_limits<uint64_t>::max(), cancel);
    }
    QueryResult execute_query_limited(std::string_view sql, uint64_t max_rows, const CancelToken& cancel) const override {
        std::lock_guard lock(mutex_);
        return query_on<RecordRows>(lease_.get(), sql, max_rows, cancel);
    }
    ResultText execute_query_text(std::string_view sql, uint64_t max_rows, const CancelToken& cancel) const override {
        std::lock_guard lock(mutex_);
        return query_on<TextRows>(lease_.get(), sql, max_rows, cancel);
    }
    QueryResult execute_read_only_query(std::string_view sql, const CancelToken& cancel) const override {
        std::lock_guard lock(mutex_);
        return read_only_on(lease_.get(), sql, cancel);
    }
    SchemaInfo get_schema_info(std::string_view, std::string_view, const CancelToken& cancel) const override {
        std::lock_guard lock(mutex_);
        return schema_of(run_on(lease_.get(), kSchemaSql, cancel).get());
    }
    std::string_view engine_kind() const override { return engine_->engine_kind(); }

private:
    std::shared_ptr<const PgWireEngine> engine_;  // declared first: the lease goes back before it
    mutable std::mutex mutex_;
    PgPool::Lease lease_;
};

}  // namespace

PgWireEngine::PgWireEngine(PgConnectSettings settings, PgPoolLimits limits)
    : host_(settings.host), port_(settings.port), database_(settings.database), user_(settings.user) {
    settings.ssl_mode = parse_ssl_mode(settings.ssl_mode);
    pool_ = std::make_unique<PgPool>(std::move(settings), limits);
}

QueryResult PgWireEngine::execute_query(std::string_view sql, const CancelToken& cancel) const {
    return execute_query_limited(sql, std::numeric_limits<uint64_t>::max(), cancel);
}

QueryResult PgWireEngine::execute_query_limited(std::string_view sql, uint64_t max_rows,
                                                const CancelToken& cancel) const {
    PgPool::Lease lease = pool_->acquire(cancel);
    return query_on<RecordRows>(lease.get(), sql, max_rows, cancel);
}

ResultText PgWireEngine::execute_query_text(std::string_view sql, uint64_t max_rows, const CancelToken& cancel) const {
    PgPool::Lease lease = pool_->acquire(cancel);
    return query_on<TextRows>(lease.get(), sql, max_rows, cancel);
}

QueryResult PgWireEngine::execute_read_only_query(std::string_view sql, const CancelToken& cancel) const {
    PgPool::Lease lease = pool_->acquire(cancel);
    return read_only_on(lease.get(), sql, cancel);
}

SchemaInfo PgWireEngine::get_schema_info(std::string_view, std::string_view, const CancelToken& cancel) const {
    return schema_of(run_statement(*pool_, kSchemaSql, cancel).get());
}

std::shared_ptr<const QueryEngine> PgWireEngine::hold_connection(std::shared_ptr<const PgWireEngine> engine,
                                                                 const CancelToken& cancel) {
    PgPool::Lease lease = engine->pool_->acquire(cancel);
    return std::make_shared<PgHeldConnection>(std::move(engine), std::move(lease));
}

std::string_view PostgreSQLEngine::engine_kind() const { return kinds::kPostgreSQL; }
std::string_view RedshiftEngine::engine_kind() const { return kinds::kRedshift; }

}  // namespace varnoth
