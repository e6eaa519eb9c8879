/*
 * Runs DuckDB's own parser through its C API: one in-memory database, opened on first use, serves
 * connections that turn SQL into AST JSON, print that JSON back and count statements. A caller
 * takes a Lease and calls through it; the Lease's destructor returns the connection to the idle
 * list, which threads share under the mutex. Serialising and printing both take a prepared
 * statement that renews itself, then one routine that binds a single text and reads a single
 * value. Failures are thrown as Error, except that extract hands a syntax error back through its
 * out-parameter.
 */
#include "sql/parser_pool.hpp"

#include "common/error.hpp"

namespace varnoth::sql {
namespace {

// Limits the idle connections kept, not those on lease: one returned while 16 are already idle is
// closed instead of stored.
constexpr size_t kMaxIdle = 16;

void set_config(duckdb_config cfg, const char* name, const char* value) {
    if (duckdb_set_config(cfg, name, value) == DuckDBError)
        throw Error(std::string("SQL parser: cannot set ") + name);
}

}  // namespace

RenewedStatement::RenewedStatement(duckdb_connection con, const char* text) : con_(con), text_(text) { prepare(); }

RenewedStatement::~RenewedStatement() { duckdb_destroy_prepare(&ps_); }

void RenewedStatement::prepare() {
    duckdb_destroy_prepare(&ps_);
    uses_ = 0;
    if (duckdb_prepare(con_, text_, &ps_) == DuckDBError) {
        // The message belongs to the failed statement, so it is copied before the destroy. The
        // destroy also leaves ps_ null, which makes a later next() try the prepare again.
        std::string message = duckdb_prepare_error(ps_) ? duckdb_prepare_error(ps_) : "unknown error";
        duckdb_destroy_prepare(&ps_);
        throw Error("SQL parser: cannot prepare " + std::string(text_) + ": " + message);
    }
}

duckdb_prepared_statement RenewedStatement::next() {
    // With a limit of 1000, calls 1 to 1000 share one statement; call 1001 finds uses_ at 1000 and
    // prepares afresh, which resets the count to 0.
    if (!ps_ || uses_ >= kUsesBeforeRenewal) prepare();
    ++uses_;
    return ps_;
}

ParserConnection::Connected::Connected(duckdb_database db) {
    if (duckdb_connect(db, &con) == DuckDBError) throw Error("SQL parser: cannot open a DuckDB connection");
}

// A member with its own destructor closes the connection even when a prepare in ParserConnection's
// constructor throws, a case in which ~ParserConnection does not run.
ParserConnection::Connected::~Connected() { duckdb_disconnect(&con); }

// The full form: json_deserialize_sql needs every member back, and skip_default would hide
// members at their default (setop_all for UNION ALL).
ParserConnection::ParserConnection(duckdb_database db)
    : connected_(db),
      serialize_(connected_.con, "SELECT json_serialize_sql(?::VARCHAR)"),
      deserialize_(connected_.con, "SELECT json_deserialize_sql(?::JSON)") {}

ParserConnection::~ParserConnection() = default;

std::string ParserConnection::run_one_value(duckdb_prepared_statement ps, std::string_view arg) {
    duckdb_clear_bindings(ps);
    // Parameter indexes start at 1. Passing the length lets the view go in without a terminating
    // NUL.
    if (duckdb_bind_varchar_length(ps, 1, arg.data(), arg.size()) == DuckDBError)
        throw Error("SQL parser: cannot bind the SQL text");
    duckdb_result result;
    if (duckdb_execute_prepared(ps, &result) == DuckDBError) {
        std::string message = duckdb_result_error(&result) ? duckdb_result_error(&result) : "unknown error";
        duckdb_destroy_result(&result);
        throw Error(message);
    }
    std::string value;
    // Only row 0 of the first chunk is read, as both statements select one scalar. No row or a
    // NULL value gives an empty string.
    duckdb_data_chunk chunk = duckdb_fetch_chunk(result);
    if (chunk && duckdb_data_chunk_get_size(chunk) > 0) {
        duckdb_vector vec = duckdb_data_chunk_get_vector(chunk, 0);
        // A null validity mask means that every row is valid.
        uint64_t* validity = duckdb_vector_get_validity(vec);
        if (!validity || duckdb_validity_row_is_valid(validity, 0)) {
            // Short strings are stored inside the duckdb_string_t itself, so the pointer must aim
            // into the vector, and the bytes are copied before the chunk is destroyed.
            auto* s = &static_cast<duckdb_string_t*>(duckdb_vector_get_data(vec))[0];
            value.assign(duckdb_string_t_data(s), duckdb_string_t_length(*s));
        }
    }
    if (chunk) duckdb_destroy_data_chunk(&chunk);
    duckdb_destroy_result(&result);
    return value;
}

std::string ParserConnection::serialize(std::string_view sql) {
    return run_one_value(serialize_.next(), sql);
}

std::string ParserConnection::deserialize(std::string_view json) {
    return run_one_value(deserialize_.next(), json);
}

size_t ParserConnection::extract(std::string_view sql, std::string* error) {
    // The C API wants a NUL-terminated text.
    std::string text(sql);
    duckdb_extracted_statements extracted = nullptr;
    idx_t count = duckdb_extract_statements(connected_.con, text.c_str(), &extracted);
    // Zero can mean a syntax error or a text with no statement in it. Only the first has a
    // message, so `error` stays untouched in the second.
    const char* message = count == 0 ? duckdb_extract_statements_error(extracted) : nullptr;
    if (message && error) *error = message;
    duckdb_destroy_extracted(&extracted);
    return count;
}

ParserPool& ParserPool::instance() {
    // Never destroyed: a parse may still run on a worker while the process exits.
    static ParserPool* pool = new ParserPool();
    return *pool;
}

ParserPool::ParserPool() {
    duckdb_config cfg;
    if (duckdb_create_config(&cfg) == DuckDBError) throw Error("SQL parser: cannot create a DuckDB config");
    try {
        // Parsing needs no files, no network and no extension: lock all of it away.
        set_config(cfg, "autoinstall_known_extensions", "false");
        set_config(cfg, "autoload_known_extensions", "false");
        set_config(cfg, "enable_external_access", "false");
        set_config(cfg, "threads", "1");
        set_config(cfg, "memory_limit", "256MB");
        set_config(cfg, "lock_configuration", "true");
    } catch (...) {
        // The config is a raw handle with no owner, so a setting that fails has to release it
        // here.
        duckdb_destroy_config(&cfg);
        throw;
    }
    char* err = nullptr;
    // A null path opens the database in memory. The config is not needed after this call, whether
    // it succeeds or fails.
    duckdb_state state = duckdb_open_ext(nullptr, &db_, cfg, &err);
    duckdb_destroy_config(&cfg);
    if (state == DuckDBError) {
        std::string message = err ? err : "unknown error";
        duckdb_free(err);
        throw Error("SQL parser: cannot open DuckDB: " + message);
    }
}

ParserPool::Lease ParserPool::lease() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto con = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(con));
        }
    }
    // Opened after the lock is released, so connecting and preparing two statements holds up no
    // other thread.
    return Lease(*this, std::make_unique<ParserConnection>(db_));
}

void ParserPool::give_back(std::unique_ptr<ParserConnection> con) {
    if (!con) return;
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdle) idle_.push_back(std::move(con));
}

}  // namespace varnoth::sql
