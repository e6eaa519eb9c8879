#include "query_engine/embedded/embedded_session.hpp"

#include "common/ascii_case.hpp"
#include "common/error.hpp"
#include "common/thread_stacks.hpp"
#include "query_engine/engine.hpp"
#include "query_engine/embedded/interrupted_queries.hpp"
#include "query_engine/embedded/schema_listing.hpp"
#include "query_engine/embedded/statement_gate.hpp"
#include "query_engine/embedded/streamed_pending.hpp"
#include "query_engine/embedded/type_names.hpp"
#include "query_engine/embedded/value_conversion.hpp"
#include "sql/lexer.hpp"
#include "sql/quoting.hpp"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <utility>

namespace varnoth::embedded {
namespace {

using sql::Dialect;

std::string path_list(const std::vector<std::filesystem::path>& paths) {
    std::string out = "[";
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i) out += ", ";
        out += sql::quote_string_literal(Dialect::DuckDb, paths[i].string());
    }
    return out + "]::VARCHAR[]";
}

Database open_database(const PrivateDir& temp) {
    duckdb_config config;
    if (duckdb_create_config(&config) == DuckDBError) throw Error("DuckDB: could not create a configuration");
    const std::string spill = (temp.path() / "spill").string();
    // Nothing may be fetched or loaded from outside: the built-in extensions are all there is.
    duckdb_set_config(config, "autoinstall_known_extensions", "false");
    duckdb_set_config(config, "autoload_known_extensions", "false");
    duckdb_set_config(config, "allow_community_extensions", "false");
    duckdb_set_config(config, "temp_directory", spill.c_str());
    // Capped reads are streamed under "(query) LIMIT n". DuckDB 1.4 rewrites such a limit over a
    // file into a second scan and a sort of every row it keeps, all held before the first row is
    // fetched: the byte cap could then stop nothing, and a preview read the file twice. Only a
    // top-N of at most late_materialization_max_rows rows would gain from the rewrite, and no value
    // of that setting spares the limit without rewriting the capped top-N of a whole ordered file,
    // which then scans it twice too (about 1.7 times slower). A filtered query is never rewritten.
    duckdb_set_config(config, "disabled_optimizers", "late_materialization");
    // A process run under a memory cap of its own (the fuzz targets) keeps DuckDB below it: DuckDB
    // otherwise plans for 80% of the machine's memory and a thread per core.
    for (const auto& [variable, option] : {std::pair{"VARNOTH_EMBEDDED_MEMORY_LIMIT", "memory_limit"},
                                           std::pair{"VARNOTH_EMBEDDED_THREADS", "threads"}}) {
        const char* value = std::getenv(variable);
        if (value && duckdb_set_config(config, option, value) == DuckDBError) {
            duckdb_destroy_config(&config);
            throw Error(std::string("DuckDB refuses ") + variable + "=" + value);
        }
    }
    use_work_thread_stacks();  // before DuckDB starts its workers, which run its readers too
    Database db;
    char* error = nullptr;
    duckdb_state state = duckdb_open_ext(nullptr, db.out(), config, &error);
    duckdb_destroy_config(&config);
    if (state == DuckDBError) {
        std::string message = error ? error : "unknown error";
        if (error) duckdb_free(error);
        throw Error("DuckDB could not open a session: " + message);
    }
    return db;
}

// "(query)": only a query parses in parentheses, and it keeps its own column names and order.
std::string in_parentheses(std::string_view sql) {
    while (!sql.empty() && (std::isspace(static_cast<unsigned char>(sql.back())) || sql.back() == ';'))
        sql.remove_suffix(1);
    // Line breaks keep a trailing line comment from swallowing the parenthesis.
    return "(\n" + std::string(sql) + "\n)";
}

// A single query planned with a row limit: "(query) LIMIT n" lets DuckDB keep only the top rows
// of a sort.
std::string with_limit(std::string_view sql, uint64_t max_rows) {
    return in_parentheses(sql) + " LIMIT " + std::to_string(max_rows);
}

bool parses_as_one_statement(duckdb_connection connection, const std::string& sql) {
    Extracted extracted;
    return duckdb_extract_statements(connection, sql.c_str(), extracted.out()) == 1;
}

// The name of the unbound form's common table expression; a text that holds it takes another form.
constexpr std::string_view kBindAtRun = "varnoth_bind_at_run";

// What one pass over a caller's text tells about the forms below it may take.
struct TextShape {
    bool parameters = false;    // $1, $name, ?1 or a lone ?
    bool unbound_form = true;   // the form whose prepare binds nothing parses over it
};

TextShape text_shape(std::string_view sql) {
    TextShape shape;
    sql::Lexer lexer(sql);
    for (sql::Token token; lexer.next(token);) {
        if (token.kind == sql::TokenKind::Parameter || sql::is_symbol(sql, token, '?')) shape.parameters = true;
        // DuckDB's parser takes no WITH before a parenthesized query that has a WITH, LIMIT or
        // FETCH of its own ("exprLocation NOT IMPLEMENTED").
        if (sql::is_word(sql, token, "WITH") || sql::is_word(sql, token, "LIMIT") || sql::is_word(sql, token, "FETCH"))
            shape.unbound_form = false;
    }
    if (text::ascii_lower(sql).find(kBindAtRun) != std::string::npos) shape.unbound_form = false;
    return shape;
}

// DuckDB binds and plans a prepared read of a file again when it runs (the file may have changed),
// so binding it at the prepare too only doubles the cost. Two forms put the work off to the run,
// each with a parameter of no type, bound to NULL. Only a text with no parameters of its own takes
// them, so that NULL never stands in for the caller's.
//
// "WITH x AS (SELECT * FROM range(CASE WHEN $1 IS NULL THEN 1 END)) (query) LIMIT n", or without
// the limit: a table function's argument that names a parameter with no value stops the binder at
// once, so the prepare only parses; at the run the unused x reads range(1). Its binding errors
// then name this text, so they are reported by the long way instead.
std::string bound_at_run(std::string_view sql, std::optional<uint64_t> max_rows) {
    return "WITH " + std::string(kBindAtRun) + " AS (SELECT * FROM range(CASE WHEN $1 IS NULL THEN 1 END)) " +
           (max_rows ? with_limit(sql, *max_rows) : in_parentheses(sql));
}

// "(query) LIMIT CASE WHEN $1 IS NULL THEN n END", for a text the form above does not parse
// over: a limit that names a parameter of no type leaves the prepare bound but unplanned.
std::string with_limit_planned_at_run(std::string_view sql, uint64_t max_rows) {
    return in_parentheses(sql) + " LIMIT CASE WHEN $1 IS NULL THEN " + std::to_string(max_rows) + " END";
}

struct SingleQuery {
    Prepared statement;
    bool bound = true;  // false: DuckDB binds it first when it runs
};

// The text prepared as a single query, or nothing when it is not one.
std::optional<Prepared> prepare_query(duckdb_connection connection, const std::string& sql, bool null_parameter) {
    Extracted extracted;
    if (duckdb_extract_statements(connection, sql.c_str(), extracted.out()) != 1) return std::nullopt;
    Prepared statement;
    if (duckdb_prepare_extracted_statement(connection, extracted.get(), 0, statement.out()) == DuckDBError ||
        duckdb_prepared_statement_type(statement.get()) != DUCKDB_STATEMENT_TYPE_SELECT)
        return std::nullopt;
    if (null_parameter && (duckdb_nparams(statement.get()) != 1 || duckdb_bind_null(statement.get(), 1) == DuckDBError))
        return std::nullopt;
    return statement;
}

// A single query prepared in one of the forms above, with its row limit if it has one, or nothing
// when it takes none of them (a LIMIT of its own under a limit, an EXPLAIN, a PRAGMA...): it then
// runs as written.
std::optional<SingleQuery> prepare_single_query(duckdb_connection connection, std::string_view sql,
                                                std::optional<uint64_t> max_rows) {
    const TextShape shape = text_shape(sql);
    std::optional<Prepared> statement;
    if (!shape.parameters && shape.unbound_form)
        statement = prepare_query(connection, bound_at_run(sql, max_rows), true);
    if (statement) return SingleQuery{std::move(*statement), false};
    if (!max_rows) return std::nullopt;
    if (shape.parameters) statement = prepare_query(connection, with_limit(sql, *max_rows), false);
    else statement = prepare_query(connection, with_limit_planned_at_run(sql, *max_rows), true);
    if (!statement) return std::nullopt;
    return SingleQuery{std::move(*statement)};
}

constexpr size_t kMaxIdleConnections = 8;

}  // namespace

void run_statement(duckdb_connection connection, std::string_view sql) {
    Result result;
    const std::string text(sql);
    if (duckdb_query(connection, text.c_str(), result.out()) == DuckDBError)
        throw Error(duckdb_result_error(result.get()));
}

namespace {

// Starts a prepared statement, its result materialised or streamed; false when DuckDB refuses it
// (its error is in `pending`).
bool start_prepared(duckdb_prepared_statement statement, Pending& pending, bool streamed) {
    const duckdb_state started = streamed ? pending_prepared_streamed(statement, pending.out())
                                          : duckdb_pending_prepared(statement, pending.out());
    return started != DuckDBError;
}

// Runs a started statement under `cancel` into `result`, materialised for the caller to read, or
// streamed: then the query goes on while the caller fetches (see read_under_cancel).
void run_started(duckdb_connection connection, const CancelToken& cancel, Pending& pending, Result& result,
                 bool streamed) {
    // Registered after the query has begun, so an interrupt from here on reaches it; a cancel that
    // came earlier is seen by the check below. A streamed query's tasks already run in the
    // background: dropping it unexecuted after an interrupt crashes DuckDB, so it is executed (the
    // interrupt ends it at once) before the cancel is reported.
    auto stop = cancel.on_cancel([connection] { duckdb_interrupt(connection); });
    if (!streamed) cancel.throw_if_cancelled();
    duckdb_state state = duckdb_execute_pending(pending.get(), result.out());
    stop.reset();
    cancel.throw_if_cancelled();
    if (state == DuckDBError) throw Error(duckdb_result_error(result.get()));
}

void run_prepared(duckdb_connection connection, duckdb_prepared_statement statement, const CancelToken& cancel,
                  Pending& pending, Result& result, bool streamed = false) {
    if (!start_prepared(statement, pending, streamed)) throw Error(duckdb_pending_error(pending.get()));
    run_started(connection, cancel, pending, result, streamed);
}

// Hands a result to `read`. A streamed query is still running while it is read, so the cancel must
// reach it until the reading ends, and an error met while fetching shows only in the result.
void read_under_cancel(duckdb_connection connection, duckdb_result& result, const CancelToken& cancel, bool streamed,
                       const std::function<void(duckdb_result&)>& read) {
    if (!streamed) return read(result);
    auto stop = cancel.on_cancel([connection] { duckdb_interrupt(connection); });
    read(result);
    stop.reset();
    cancel.throw_if_cancelled();
    if (const char* error = duckdb_result_error(&result)) throw Error(error);
}

// A query's text run under `cancel`. DuckDB forgets an interrupt sent before the query has begun,
// so a cancel keeps interrupting until the run ends; the lock keeps it from touching the
// connection after that, when it may already serve another query.
class InterruptibleRun {
public:
    explicit InterruptibleRun(duckdb_connection connection) : state_(std::make_shared<State>(connection)) {}
    ~InterruptibleRun() { state_->finish(); }
    InterruptibleRun(const InterruptibleRun&) = delete;
    InterruptibleRun& operator=(const InterruptibleRun&) = delete;

    void run(const std::string& sql, const CancelToken& cancel, Result& result) {
        auto stop = cancel.on_cancel([state = state_] {
            if (!state->interrupt()) return;
            std::thread([state] {
                do std::this_thread::sleep_for(std::chrono::milliseconds(2));
                while (state->interrupt());
            }).detach();
        });
        cancel.throw_if_cancelled();
        duckdb_state outcome = duckdb_query(state_->connection, sql.c_str(), result.out());
        state_->finish();
        stop.reset();
        cancel.throw_if_cancelled();
        if (outcome == DuckDBError) throw Error(duckdb_result_error(result.get()));
    }

private:
    struct State {
        explicit State(duckdb_connection c) : connection(c) {}
        // Interrupts the run if it has not ended; false once it has.
        bool interrupt() {
            std::lock_guard lock(mutex);
            if (!running) return false;
            duckdb_interrupt(connection);
            return true;
        }
        void finish() {
            std::lock_guard lock(mutex);
            running = false;
        }
        std::mutex mutex;
        duckdb_connection connection;
        bool running = true;
    };
    std::shared_ptr<State> state_;
};

// Runs a single query, with its row limit if it has one, straight from its text. A separately
// prepared statement over a file is bound twice (DuckDB binds again at execution whatever reads
// files), so the text goes in as is. Only a query that parses alone and as "(query) LIMIT n"
// comes here, or, without a limit or when it has a LIMIT of its own (which cannot take a second),
// as "(query)", its rows then read up to the limit: anything else in parentheses does not parse,
// so what runs can only be a query. False when neither form parses or the run fails, leaving the
// caller to run the query the long way (which reports the error against the caller's own text).
bool run_query_text(duckdb_connection connection, std::string_view sql, std::optional<uint64_t> max_rows,
                    const CancelToken& cancel, Result& result, const std::function<void(duckdb_result&)>& read) {
    std::string limited = max_rows ? with_limit(sql, *max_rows) : in_parentheses(sql);
    if (!parses_as_one_statement(connection, limited)) {
        if (!max_rows) return false;
        limited = in_parentheses(sql);
        if (!parses_as_one_statement(connection, limited)) return false;
    }
    try {
        InterruptibleRun(connection).run(limited, cancel, result);
    } catch (const QueryCancelled&) {
        throw;
    } catch (const Error&) {
        return false;
    }
    read(*result.get());
    return true;
}

// What one caller query holds in DuckDB, kept together so that an interrupted query's handles
// are retired as one (interrupted_queries.hpp).
struct QueryHandles {
    Connection connection;
    Extracted extracted;
    std::vector<Prepared> statements;
    Pending pending;
    Result result;
};

// The connection of a query that ended cleanly, the query's other handles released first: once
// it is idle another call may run on it.
Connection release_connection(std::shared_ptr<QueryHandles>& handles) {
    Connection connection = std::move(handles->connection);
    handles.reset();
    return connection;
}

}  // namespace

QueryResult execute_prepared(duckdb_connection connection, duckdb_prepared_statement statement,
                             const CancelToken& cancel, std::optional<uint64_t> max_rows) {
    Pending pending;
    Result result;
    run_prepared(connection, statement, cancel, pending, result);
    return to_query_result(*result.get(), max_rows);
}

namespace {

// Runs a prepared statement streamed under `cancel`, handing its result to `read` while it runs.
void read_prepared_streamed(duckdb_connection connection, duckdb_prepared_statement statement,
                            const CancelToken& cancel, const std::function<void(duckdb_result&)>& read) {
    Pending pending;
    Result result;
    run_prepared(connection, statement, cancel, pending, result, /*streamed=*/true);
    read_under_cancel(connection, *result.get(), cancel, true, read);
}

}  // namespace

Capped<QueryResult> execute_prepared_capped(duckdb_connection connection, duckdb_prepared_statement statement,
                                            const CancelToken& cancel, const ResultCaps& caps) {
    Capped<QueryResult> out;
    read_prepared_streamed(connection, statement, cancel,
                           [&](duckdb_result& streamed) { out = to_query_result_capped(streamed, caps); });
    return out;
}

QueryResult execute_prepared_first_rows(duckdb_connection connection, duckdb_prepared_statement statement,
                                        const CancelToken& cancel, uint64_t max_rows) {
    QueryResult out;
    read_prepared_streamed(connection, statement, cancel,
                           [&](duckdb_result& streamed) { out = to_query_result(streamed, max_rows); });
    return out;
}

RowCount count_prepared(duckdb_connection connection, duckdb_prepared_statement statement, const CancelToken& cancel) {
    RowCount out;
    read_prepared_streamed(connection, statement, cancel,
                           [&](duckdb_result& streamed) { out = count_result_rows(streamed); });
    return out;
}

EmbeddedSession::EmbeddedSession(const SandboxAccess& access) : db_(open_database(temp_)) {
    Connection setup = connect_raw();
    run_statement(setup.get(), "CREATE SCHEMA IF NOT EXISTS public");
    std::vector<std::filesystem::path> directories = access.directories;
    directories.push_back(temp_.path());
    // Order matters: the lists can only be set while external access is still on, and nothing can
    // be changed once the configuration is locked.
    run_statement(setup.get(), "SET allowed_directories = " + path_list(directories));
    if (!access.files.empty()) run_statement(setup.get(), "SET allowed_paths = " + path_list(access.files));
    // Binding a query over a Parquet file reads its footer; kept, it is read again only when the
    // file's modification time changes (or is too recent to be trusted). An extension's setting
    // is set for this connection alone unless it says GLOBAL, and queries run on others.
    run_statement(setup.get(), "SET GLOBAL parquet_metadata_cache = true");
    run_statement(setup.get(), "SET enable_external_access = false");
    run_statement(setup.get(), "SET lock_configuration = true");
}

Connection EmbeddedSession::connect_raw() const {
    Connection connection;
    if (duckdb_connect(db_.get(), connection.out()) == DuckDBError) throw Error("DuckDB: could not open a connection");
    return connection;
}

Connection EmbeddedSession::take_idle_connection() const {
    {
        std::lock_guard lock(idle_mutex_);
        if (!idle_.empty()) {
            Connection connection = std::move(idle_.back());
            idle_.pop_back();
            return connection;
        }
    }
    return connect();
}

void EmbeddedSession::give_back(Connection connection) const {
    std::lock_guard lock(idle_mutex_);
    if (idle_.size() < kMaxIdleConnections) idle_.push_back(std::move(connection));
}

Connection EmbeddedSession::connect() const {
    Connection connection = connect_raw();
    run_statement(connection.get(), "USE memory.public");
    return connection;
}

void EmbeddedSession::run_trusted(std::string_view sql) const {
    auto connection = std::make_shared<Connection>(connect());
    try {
        run_statement(connection->get(), sql);
    } catch (const Error&) {
        retire(connection, connection->get());
        throw;
    }
}

void EmbeddedSession::retire(std::shared_ptr<void> handles, duckdb_connection connection) const {
    retired_.retire(std::move(handles), connection);
}

void EmbeddedSession::run_caller_sql(std::string_view sql, const CancelToken& cancel, std::optional<uint64_t> max_rows,
                                     const std::function<void(duckdb_result&)>& read, bool streamed,
                                     const ResultCaps* caps) const {
    cancel.throw_if_cancelled();
    auto handles = std::make_shared<QueryHandles>();
    // A query that failed or was interrupted leaves its handles to the session, whichever way the
    // call leaves; only connections that ended cleanly are given back for reuse.
    struct RetireUnlessGivenBack {
        ~RetireUnlessGivenBack() {
            if (!handles) return;
            duckdb_connection connection = handles->connection.get();
            session.retire(std::move(handles), connection);
        }
        const EmbeddedSession& session;
        std::shared_ptr<QueryHandles>& handles;
    } retire_unless_given_back{*this, handles};
    handles->connection = take_idle_connection();
    duckdb_connection connection = handles->connection.get();
    const std::string text(sql);
    idx_t count = duckdb_extract_statements(connection, text.c_str(), handles->extracted.out());
    if (count == 0) {
        const char* error = duckdb_extract_statements_error(handles->extracted.get());
        throw Error(error ? error : "No SQL statement to run");
    }
    Result& result = handles->result;
    // The text road materialises its result; a streamed read takes the prepared one.
    if (!streamed && count == 1 && run_query_text(connection, sql, max_rows, cancel, result, read)) {
        if (!cancel.cancelled()) give_back(release_connection(handles));
        return;
    }
    // A single query takes a form bound only at its run, or planned only there. The limit keeps a
    // streamed query fast too: DuckDB then scans in parallel and stops early, and a sort keeps only
    // its top rows.
    std::vector<Prepared>& statements = handles->statements;
    std::optional<SingleQuery> single;
    if (count == 1 && (max_rows || streamed)) single = prepare_single_query(connection, sql, max_rows);
    bool ran = false;
    if (single) {
        statements.push_back(std::move(single->statement));
        if (start_prepared(statements[0].get(), handles->pending, streamed)) {
            run_started(connection, cancel, handles->pending, result, streamed);
            read_under_cancel(connection, *result.get(), cancel, streamed, read);
            ran = true;
        } else if (single->bound) {
            throw Error(duckdb_pending_error(handles->pending.get()));
        } else {
            // Bound only now, its error would name our form of the text: the long way reports it.
            handles->pending.reset();
            statements.clear();
        }
    }
    if (!ran) {
        // Check every statement before running any.
        statements.resize(count);
        for (idx_t i = 0; i < count; ++i) {
            if (duckdb_prepare_extracted_statement(connection, handles->extracted.get(), i, statements[i].out()) ==
                DuckDBError)
                throw Error(duckdb_prepare_error(statements[i].get()));
            check_statement_allowed(connection, statements[i].get(), sql, count == 1);
        }
        // Every statement is read within the caps: one before the last is streamed and read only
        // while the caps would keep its rows, its answer dropped a chunk at a time, and released
        // before the next one runs.
        const std::function<void(duckdb_result&)> read_earlier = [&](duckdb_result& earlier) {
            if (caps) {
                (void)to_result_text_capped(earlier, *caps);
                return;
            }
            for (uint64_t rows = 0; !max_rows || rows < *max_rows;) {
                DataChunk chunk{duckdb_fetch_chunk(earlier)};
                if (!chunk) break;
                rows += duckdb_data_chunk_get_size(chunk.get());
            }
        };
        for (idx_t i = 0; i < count; ++i) {
            const bool last = i + 1 == count;
            run_prepared(connection, statements[i].get(), cancel, handles->pending, result, streamed || !last);
            read_under_cancel(connection, *result.get(), cancel, streamed || !last, last ? read : read_earlier);
            if (last) break;
            result.reset();
            handles->pending.reset();
        }
    }
    if (!cancel.cancelled()) give_back(release_connection(handles));
}

QueryResult EmbeddedSession::execute_query(std::string_view sql, const CancelToken& cancel,
                                           std::optional<uint64_t> max_rows) const {
    QueryResult out;
    run_caller_sql(sql, cancel, max_rows, [&](duckdb_result& result) { out = to_query_result(result, max_rows); });
    return out;
}

ResultText EmbeddedSession::execute_query_text(std::string_view sql, uint64_t max_rows, const CancelToken& cancel) const {
    ResultText out;
    run_caller_sql(sql, cancel, max_rows, [&](duckdb_result& result) { out = to_result_text(result, max_rows); });
    return out;
}

Capped<QueryResult> EmbeddedSession::execute_query_capped(std::string_view sql, const ResultCaps& caps,
                                                          const CancelToken& cancel) const {
    Capped<QueryResult> out;
    run_caller_sql(
        sql, cancel, rows_to_read(caps), [&](duckdb_result& result) { out = to_query_result_capped(result, caps); },
        /*streamed=*/true, &caps);
    return out;
}

Capped<ResultText> EmbeddedSession::execute_query_text_capped(std::string_view sql, const ResultCaps& caps,
                                                              const CancelToken& cancel) const {
    Capped<ResultText> out;
    run_caller_sql(
        sql, cancel, rows_to_read(caps), [&](duckdb_result& result) { out = to_result_text_capped(result, caps); },
        /*streamed=*/true, &caps);
    return out;
}

RowCount EmbeddedSession::count_query_rows(std::string_view sql, const CancelToken& cancel) const {
    RowCount out;
    run_caller_sql(
        sql, cancel, std::nullopt, [&](duckdb_result& result) { out = count_result_rows(result); }, /*streamed=*/true);
    return out;
}

void EmbeddedSession::visit_query_columns(std::string_view sql, uint64_t max_rows, ColumnVisitor& visitor,
                                          const CancelToken& cancel) const {
    run_caller_sql(
        sql, cancel, max_rows, [&](duckdb_result& result) { visit_result_columns(result, max_rows, visitor); },
        /*streamed=*/true);
}

SchemaInfo EmbeddedSession::get_schema_info(const CancelToken& cancel) const {
    auto connection = std::make_shared<Connection>(connect());
    try {
        return list_public_schema(connection->get(), cancel);
    } catch (const Error&) {
        retire(connection, connection->get());
        throw;
    }
}

}  // namespace varnoth::embedded
