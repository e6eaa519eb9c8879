// PostgreSQL and Redshift over libpq: two engine types with the same behaviour, differing only in
// their kind. Every call runs on a pooled connection (5 connections, 30 s to acquire one, 600 s
// idle, 1800 s lifetime, tested before reuse). Each connection prepares a statement once per SQL
// text and keeps the last 64 for the next call with the same text.
//
// Cancelling a call's token sends the server a cancel request for that call's statement only;
// the call then throws QueryCancelled.
#pragma once
#include "query_engine/engine.hpp"
#include "query_engine/pg_pool.hpp"

#include <functional>
#include <memory>
#include <mutex>

namespace varnoth {

// Engines on the PostgreSQL wire protocol that can run a query inside a READ ONLY transaction
// that is rolled back: a statement that would write fails on the server. For SQL this system
// runs but did not write itself (data-quality tests).
class PgReadOnlyQueries {
public:
    virtual ~PgReadOnlyQueries() = default;
    virtual QueryResult execute_read_only_query(std::string_view sql, const CancelToken& cancel = CancelToken()) const = 0;
    // The same query with its rows kept only while the caps keep them, as execute_query_capped.
    virtual Capped<QueryResult> execute_read_only_query_capped(std::string_view sql, const ResultCaps& caps,
                                                               const CancelToken& cancel = CancelToken()) const = 0;
    // The same query counted as count_query_rows counts it: its columns, its number of rows and
    // its first row, the other rows dropped as they arrive.
    virtual RowCount count_read_only_query_rows(std::string_view sql, const CancelToken& cancel = CancelToken()) const = 0;
};

// The calls of an engine on the PostgreSQL wire protocol, each run on a connection that
// with_connection lends: a pooled one, or one held for a run of statements.
class PgConnectionCalls : public QueryEngine, public PgReadOnlyQueries {
public:
    // Runs the SQL text as one statement (several statements are refused by the server) and
    // reads the whole result; column names come from the result even when it has no rows. Reads
    // that keep rows without the result caps stop at the pool's read limits (PgPoolLimits::reads).
    QueryResult execute_query(std::string_view sql, const CancelToken& cancel = CancelToken()) const override;
    QueryResult execute_query_limited(std::string_view sql, uint64_t max_rows,
                                      const CancelToken& cancel = CancelToken()) const override;
    // The rows are counted against the caps as they arrive and kept only while the caps keep
    // them. Once a read has what it keeps and the server sends a further row, the statement is
    // cancelled on the server when that undoes nothing it was asked to do (a query that only
    // reads, outside a transaction block); any other statement is read to its end, the rest of
    // its rows dropped as they come.
    Capped<QueryResult> execute_query_capped(std::string_view sql, const ResultCaps& caps,
                                             const CancelToken& cancel = CancelToken()) const override;
    // The same rows written as text while they arrive, with no value built for a text cell.
    Capped<ResultText> execute_query_text_capped(std::string_view sql, const ResultCaps& caps,
                                                 const CancelToken& cancel = CancelToken()) const override;
    // Counts the rows as they arrive, converting and keeping none.
    RowCount count_query_rows(std::string_view sql, const CancelToken& cancel = CancelToken()) const override;

    QueryResult execute_read_only_query(std::string_view sql, const CancelToken& cancel = CancelToken()) const override;
    Capped<QueryResult> execute_read_only_query_capped(std::string_view sql, const ResultCaps& caps,
                                                       const CancelToken& cancel = CancelToken()) const override;
    RowCount count_read_only_query_rows(std::string_view sql, const CancelToken& cancel = CancelToken()) const override;

    // Tables and columns of schema "public", ordered by table name then column position, within
    // the pool's read limits. The catalog and schema arguments are ignored; the result carries no
    // kind.
    SchemaInfo get_schema_info(std::string_view catalog, std::string_view schema,
                               const CancelToken& cancel = CancelToken()) const override;

protected:
    // Runs `call` on a connection, waiting for one under `cancel` where that is needed.
    virtual void with_connection(const CancelToken& cancel, const std::function<void(PgConnection&)>& call) const = 0;
    virtual const FollowLimits& read_limits() const = 0;

private:
    template <class Call>
    auto on_connection(const CancelToken& cancel, Call&& call) const;
};

class PgWireEngine : public PgConnectionCalls {
public:
    const std::string& host() const { return host_; }
    uint16_t port() const { return port_; }

    // One pooled connection held for a run of statements, so temporary tables and session
    // settings carry from one to the next; it goes back to the pool with the returned engine.
    // Waits for a free connection like any call.
    static std::shared_ptr<const QueryEngine> hold_connection(std::shared_ptr<const PgWireEngine> engine,
                                                              const CancelToken& cancel = CancelToken());

    const FollowLimits& read_limits() const override;

protected:
    // Maps the TLS mode text (refusing unknown ones), then opens the first connection: an
    // unreachable server or rejected credentials throw here, with the password removed.
    explicit PgWireEngine(PgConnectSettings settings, PgPoolLimits limits = {});

    void with_connection(const CancelToken& cancel, const std::function<void(PgConnection&)>& call) const override;

private:
    std::string host_;
    uint16_t port_;
    std::string database_;
    std::string user_;
    std::unique_ptr<PgPool> pool_;
};

class PostgreSQLEngine final : public PgWireEngine {
public:
    explicit PostgreSQLEngine(PgConnectSettings settings, PgPoolLimits limits = {})
        : PgWireEngine(std::move(settings), limits) {}
    std::string_view engine_kind() const override;
};

class RedshiftEngine final : public PgWireEngine {
public:
    explicit RedshiftEngine(PgConnectSettings settings, PgPoolLimits limits = {})
        : PgWireEngine(std::move(settings), limits) {}
    std::string_view engine_kind() const override;
};

}  // namespace varnoth
