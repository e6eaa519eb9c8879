// One sandboxed in-memory session of the embedded engine (DuckDB), shared by every engine that
// runs SQL in process: the local folder, cloud storage snapshots, REST snapshots, shadow
// validation and bounded Parquet reads.
//
// Sandbox: the session may read only the directories and files it was given plus its own private
// temporary directory; external access, extension installation and loading, and configuration
// changes are locked before any other SQL runs. SQL from callers (execute_query) is further
// limited to read-only statements (queries and EXPLAIN), so it can neither write files nor attach
// databases even inside the allowed directories. The engine's own statements (the views and tables
// it registers) go through run_trusted instead.
//
// Every call has a connection of its own on the shared database, so concurrent calls do not wait
// for each other; a call's CancelToken interrupts that call's connection only. Queries take their
// connection from a small stack of idle ones and put it back when they end without error, so a
// connection is reused but never shared by two running queries. A call that fails or is
// interrupted leaves its connection to the session's retired queries (interrupted_queries.hpp).
#pragma once
#include "query_engine/cancel_token.hpp"
#include "query_engine/column_visitor.hpp"
#include "query_engine/embedded/duckdb_handles.hpp"
#include "query_engine/embedded/interrupted_queries.hpp"
#include "query_engine/embedded/private_dir.hpp"
#include "query_engine/records.hpp"
#include "query_engine/result_caps.hpp"
#include "query_engine/result_text.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace varnoth::embedded {

struct SandboxAccess {
    std::vector<std::filesystem::path> directories;  // absolute, canonical
    std::vector<std::filesystem::path> files;        // absolute, canonical
};

class EmbeddedSession {
public:
    // Opens the database and locks it. Throws Error when DuckDB refuses to open or to lock.
    explicit EmbeddedSession(const SandboxAccess& access = {});
    EmbeddedSession(const EmbeddedSession&) = delete;
    EmbeddedSession& operator=(const EmbeddedSession&) = delete;

    // The session's own temporary directory (readable by the session, removed with it).
    const PrivateDir& temp() const { return temp_; }

    // A new connection whose default schema is "public".
    Connection connect() const;

    // Runs the engine's own statement without the read-only gate; throws Error with DuckDB's text.
    void run_trusted(std::string_view sql) const;

    // Runs caller SQL: every statement must be a query or an EXPLAIN that does not run anything
    // else; the last statement's result is returned. Errors carry DuckDB's text unchanged;
    // a cancelled token gives QueryCancelled. With `max_rows`, only the first rows are returned
    // and a single query is planned with that limit (sorting only the rows it keeps).
    QueryResult execute_query(std::string_view sql, const CancelToken& cancel = CancelToken(),
                              std::optional<uint64_t> max_rows = std::nullopt) const;
    // The same, its first `max_rows` rows written straight into their JSON text.
    ResultText execute_query_text(std::string_view sql, uint64_t max_rows, const CancelToken& cancel = CancelToken()) const;

    // The rows the caps keep (result_caps.hpp). The answer is streamed and fetched only while rows
    // are kept, so neither DuckDB nor the conversion holds more than the kept rows and one chunk.
    Capped<QueryResult> execute_query_capped(std::string_view sql, const ResultCaps& caps,
                                             const CancelToken& cancel = CancelToken()) const;
    Capped<ResultText> execute_query_text_capped(std::string_view sql, const ResultCaps& caps,
                                                 const CancelToken& cancel = CancelToken()) const;

    // The answer's column names and number of rows; it is streamed and each chunk dropped once
    // counted.
    RowCount count_query_rows(std::string_view sql, const CancelToken& cancel = CancelToken()) const;

    // The same first rows handed to `visitor` column by column, never held as values; the answer
    // is streamed, so its chunks are held once, by the visit.
    void visit_query_columns(std::string_view sql, uint64_t max_rows, ColumnVisitor& visitor,
                             const CancelToken& cancel = CancelToken()) const;

    // Tables and views of schema "public" by name, each column typed by its Arrow name.
    SchemaInfo get_schema_info(const CancelToken& cancel = CancelToken()) const;

    // Keeps the handles of a query that failed or was interrupted on `connection` until DuckDB is
    // done with it (interrupted_queries.hpp).
    void retire(std::shared_ptr<void> handles, duckdb_connection connection) const;

private:
    // Runs caller SQL as execute_query says and hands the last statement's result to `read`,
    // materialised, or `streamed`: then read while the query runs, only what `read` fetches. The
    // statements before the last are streamed and read only as far as `caps` (or `max_rows`) go.
    void run_caller_sql(std::string_view sql, const CancelToken& cancel, std::optional<uint64_t> max_rows,
                        const std::function<void(duckdb_result&)>& read, bool streamed = false,
                        const ResultCaps* caps = nullptr) const;
    Connection connect_raw() const;
    Connection take_idle_connection() const;
    void give_back(Connection connection) const;

    PrivateDir temp_;  // declared first: removed only after the database is closed
    Database db_;
    mutable std::mutex idle_mutex_;
    mutable std::vector<Connection> idle_;  // closed before the database (declared after it)
    mutable RetiredQueries retired_;        // finished before the idle ones are closed
};

// Runs one statement on `connection`, discarding its result; throws Error with DuckDB's text.
void run_statement(duckdb_connection connection, std::string_view sql);

// Executes a prepared statement under `cancel` and converts its result (its first `max_rows`).
QueryResult execute_prepared(duckdb_connection connection, duckdb_prepared_statement statement,
                             const CancelToken& cancel, std::optional<uint64_t> max_rows = std::nullopt);
// The same streamed, read only while the caps keep rows.
Capped<QueryResult> execute_prepared_capped(duckdb_connection connection, duckdb_prepared_statement statement,
                                            const CancelToken& cancel, const ResultCaps& caps);
// The same streamed: only the chunks holding its first `max_rows` rows are fetched.
QueryResult execute_prepared_first_rows(duckdb_connection connection, duckdb_prepared_statement statement,
                                        const CancelToken& cancel, uint64_t max_rows);
// The same streamed and counted: the columns and the number of rows, each chunk dropped once counted.
RowCount count_prepared(duckdb_connection connection, duckdb_prepared_statement statement, const CancelToken& cancel);

}  // namespace varnoth::embedded
