/*
 * Turns SQL text and values into bound SQLite statements whose compiled form is reused.
 * Connection::query takes the compiled statement out of the cache or prepares it, binds the values
 * and hands out a Statement, whose destructor resets it and returns it through give_back. execute,
 * query_int, query_text and Transaction run on this path, while exec bypasses it. A Statement
 * keeps a plain pointer to its Connection and so must be destroyed first. Failures to open,
 * prepare, bind or step surface as SqliteError, except in ping and the Transaction destructor,
 * which swallow them.
 */
#include "memory/connection.hpp"

#include "memory/connection_wal_writes.hpp"

#include <sqlite3.h>

#include <atomic>

namespace varnoth::memory {

namespace {

// Atomic because connections can be opened on more than one thread, the checkpoint worker's among
// them.
std::atomic<std::uint64_t> g_next_serial{1};

constexpr int kBusyTimeoutMs = 5000;

StorageClass storage_class_of(int sqlite_type) {
    switch (sqlite_type) {
        case SQLITE_INTEGER: return StorageClass::integer;
        case SQLITE_FLOAT: return StorageClass::real;
        case SQLITE_TEXT: return StorageClass::text;
        case SQLITE_BLOB: return StorageClass::blob;
        default: return StorageClass::null;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Statement

struct Statement::Prepared {
    sqlite3_stmt* stmt = nullptr;
    std::string sql;
    std::vector<std::string> columns;

    // Also covers a failed prepare, where stmt is null and finalizing it does nothing.
    ~Prepared() { sqlite3_finalize(stmt); }
};

Statement::Statement(Connection& conn, std::shared_ptr<Prepared> prepared, bool cached)
    : conn_(&conn), prepared_(std::move(prepared)), cached_(cached) {}

Statement::Statement(Statement&& other) noexcept
    : conn_(other.conn_), prepared_(std::move(other.prepared_)), cached_(other.cached_), done_(other.done_) {}

Statement::~Statement() {
    // A moved-from Statement has no prepared_ left, so it has nothing to reset or give back.
    if (!prepared_) return;
    sqlite3_reset(prepared_->stmt);
    // Bindings survive a reset; without this a later query that passes fewer parameters would see
    // the old values instead of NULL.
    sqlite3_clear_bindings(prepared_->stmt);
    if (cached_) conn_->give_back(std::move(prepared_));
}

bool Statement::next() {
    // Stepping a finished statement again would make SQLite restart it, so an INSERT could run
    // twice. With done_ set, a further call such as run() after the last row just returns.
    if (done_) return false;
    int rc = sqlite3_step(prepared_->stmt);
    if (rc == SQLITE_ROW) return true;
    done_ = true;
    if (rc == SQLITE_DONE) return false;
    // The step's own code; sqlite3_reset reports the same error again, so read it first.
    std::string message = sqlite3_errmsg(conn_->db_);
    sqlite3_reset(prepared_->stmt);
    throw SqliteError(rc, message);
}

void Statement::run() {
    while (next()) {
    }
}

int Statement::column_count() const { return static_cast<int>(prepared_->columns.size()); }

std::string_view Statement::column_name(int index) const { return prepared_->columns.at(index); }

int Statement::index_of(std::string_view column) const {
    const auto& cols = prepared_->columns;
    // The match is exact and case-sensitive; of two result columns with the same name the first is
    // found.
    for (size_t i = 0; i < cols.size(); ++i)
        if (cols[i] == column) return static_cast<int>(i);
    return -1;
}

bool Statement::has_column(std::string_view column) const { return index_of(column) >= 0; }

StorageClass Statement::storage_class(std::string_view column) const {
    int i = index_of(column);
    if (i < 0) throw RowReadError::column_not_found(column);
    // Ask for the type before a converting read such as text() of the same column: after a
    // conversion SQLite leaves the reported type undefined.
    return storage_class_of(sqlite3_column_type(prepared_->stmt, i));
}

std::string Statement::text(std::string_view column) const {
    int i = index_of(column);
    if (i < 0) throw RowReadError::column_not_found(column);
    // The text is fetched before its length because the fetch may convert the value, and the
    // length must be that of the converted text. NULL gives an empty string here.
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(prepared_->stmt, i));
    if (!p) return {};
    return std::string(p, static_cast<size_t>(sqlite3_column_bytes(prepared_->stmt, i)));
}

std::int64_t Statement::int64(std::string_view column) const {
    int i = index_of(column);
    if (i < 0) throw RowReadError::column_not_found(column);
    return sqlite3_column_int64(prepared_->stmt, i);
}

double Statement::real(std::string_view column) const {
    int i = index_of(column);
    if (i < 0) throw RowReadError::column_not_found(column);
    return sqlite3_column_double(prepared_->stmt, i);
}

std::vector<std::uint8_t> Statement::blob(std::string_view column) const {
    int i = index_of(column);
    if (i < 0) throw RowReadError::column_not_found(column);
    auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(prepared_->stmt, i));
    // SQLite returns a null pointer for NULL and for a zero-length blob alike, so both become an
    // empty vector.
    if (!p) return {};
    return std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(prepared_->stmt, i));
}

std::optional<std::string> Statement::optional_text_at(int index) const {
    if (sqlite3_column_type(prepared_->stmt, index) == SQLITE_NULL) return std::nullopt;
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(prepared_->stmt, index));
    return std::string(p, static_cast<size_t>(sqlite3_column_bytes(prepared_->stmt, index)));
}

std::int64_t Statement::int64_at(int index) const { return sqlite3_column_int64(prepared_->stmt, index); }

// ---------------------------------------------------------------------------------------------
// Connection

Connection::Connection(sqlite3* db)
    : db_(db), serial_(g_next_serial++), opened_at_(std::chrono::steady_clock::now()) {}

Connection::~Connection() {
    // cache_ holds iterators into lru_, so it goes first; clearing lru_ then finalizes the idle
    // statements before the handle closes.
    cache_.clear();
    lru_.clear();
    sqlite3_close_v2(db_);
}

std::unique_ptr<Connection> Connection::open(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's own locking of the connection, so only one thread at a time may
    // use it.
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             wal_write_gathering_vfs());
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, and the message is copied out before the
        // close frees it.
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw SqliteError(rc, message);
    }
    std::unique_ptr<Connection> conn(new Connection(db));
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // The journal pragma reads the file header, so a file that is no database fails here.
    conn->exec("PRAGMA foreign_keys = ON");
    conn->exec("PRAGMA journal_mode = WAL");
    // With WAL, NORMAL keeps every commit across a crash of the process and never corrupts the
    // file; only a power loss can drop the newest commits. FULL costs a disk flush per commit.
    conn->exec("PRAGMA synchronous = NORMAL");
    return conn;
}

void Connection::throw_error(int code) const { throw SqliteError(code, sqlite3_errmsg(db_)); }

void Connection::exec(std::string_view sql) {
    std::string text(sql);
    char* message = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string what = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw SqliteError(rc, what);
    }
}

Statement Connection::query(std::string_view sql, SqlParams params) {
    std::shared_ptr<Statement::Prepared> prepared;
    bool cached = true;
    if (auto it = cache_.find(std::string(sql)); it != cache_.end()) {
        // A statement in use leaves the cache, so a nested query with the same SQL prepares its
        // own instead of resetting this one in the middle of its rows.
        prepared = std::move(*it->second);
        lru_.erase(it->second);
        cache_.erase(it);
    } else {
        prepared = std::make_shared<Statement::Prepared>();
        prepared->sql = std::string(sql);
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v3(db_, prepared->sql.data(), static_cast<int>(prepared->sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &prepared->stmt, &tail);
        if (rc != SQLITE_OK) throw_error(rc);
        // Blank or comment-only SQL compiles without an error but yields no statement.
        if (!prepared->stmt) throw SqliteError(SQLITE_MISUSE, "empty SQL statement");
        int n = sqlite3_column_count(prepared->stmt);
        for (int i = 0; i < n; ++i) prepared->columns.emplace_back(sqlite3_column_name(prepared->stmt, i));
    }

    // Wrapped before binding, so that a bind that throws still resets the statement and returns it
    // to the cache.
    Statement stmt(*this, std::move(prepared), cached);
    sqlite3_stmt* s = stmt.prepared_->stmt;
    // SQLite numbers parameters from 1. A value too many fails with SQLITE_RANGE; one too few
    // leaves its parameter NULL.
    int index = 1;
    for (const SqlParam& p : params) {
        int rc = SQLITE_OK;
        switch (p.kind()) {
            case SqlParam::Kind::null: rc = sqlite3_bind_null(s, index); break;
            case SqlParam::Kind::integer: rc = sqlite3_bind_int64(s, index, p.integer()); break;
            case SqlParam::Kind::real: rc = sqlite3_bind_double(s, index, p.real()); break;
            case SqlParam::Kind::text:
                rc = sqlite3_bind_text64(s, index, p.bytes().data(), p.bytes().size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            case SqlParam::Kind::blob:
                rc = sqlite3_bind_blob64(s, index, p.bytes().data(), p.bytes().size(), SQLITE_TRANSIENT);
                break;
        }
        if (rc != SQLITE_OK) throw_error(rc);
        ++index;
    }
    return stmt;
}

void Connection::give_back(std::shared_ptr<Statement::Prepared> prepared) {
    const std::string& key = prepared->sql;
    if (cache_.count(key)) return;  // a twin came back first; this one is finalized
    lru_.push_back(std::move(prepared));
    cache_.emplace(lru_.back()->sql, std::prev(lru_.end()));
    if (cache_.size() > kStatementCacheSize) {
        // When the 101st statement comes in, the front one, unused for longest, is dropped. The
        // map entry goes first because its key is read from the list node.
        cache_.erase(lru_.front()->sql);
        lru_.pop_front();
    }
}

std::int64_t Connection::execute(std::string_view sql, SqlParams params) {
    Statement stmt = query(sql, params);
    stmt.run();
    // SQLite keeps this count from the last INSERT, UPDATE or DELETE, so after BEGIN or COMMIT it
    // is an earlier statement's number.
    return sqlite3_changes64(db_);
}

std::optional<std::int64_t> Connection::query_int(std::string_view sql, SqlParams params) {
    Statement stmt = query(sql, params);
    // The type is read only after next() has found a row, since without a current row it is
    // undefined.
    if (!stmt.next() || sqlite3_column_type(stmt.prepared_->stmt, 0) == SQLITE_NULL) return std::nullopt;
    return stmt.int64_at(0);
}

std::optional<std::string> Connection::query_text(std::string_view sql, SqlParams params) {
    Statement stmt = query(sql, params);
    if (!stmt.next()) return std::nullopt;
    return stmt.optional_text_at(0);
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

bool Connection::ping() {
    try {
        return query_int("SELECT 1").value_or(0) == 1;
    } catch (const Error&) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Transaction

// BEGIN and COMMIT go through the statement cache: every write pays for them, and parsing them
// again each time is most of their cost.
Transaction::Transaction(Connection& conn) : conn_(conn) { conn_.execute("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    // When BEGIN itself throws, the constructor has not finished and this destructor does not run,
    // so there is no stray ROLLBACK.
    if (!open_) return;
    // This may run while another exception unwinds the stack, and one escaping from here would end
    // the program.
    try {
        conn_.execute("ROLLBACK");
    } catch (const Error&) {
        // SQLite may already have rolled back on its own (after an I/O or full-disk error).
    }
}

void Transaction::commit() {
    // open_ is cleared only once COMMIT has succeeded; if it throws, for example on a busy
    // database, the destructor still rolls back.
    conn_.execute("COMMIT");
    open_ = false;
}

}  // namespace varnoth::memory
