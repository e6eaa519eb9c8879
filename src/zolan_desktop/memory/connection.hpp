// One SQLite connection of the knowledge base: plain execution, prepared statements kept in a
// per-connection cache, numbered parameters (?1, ?2, ...), transactions and reading a result row
// by column name.
#pragma once
#include "common/error.hpp"
#include "memory/row_view.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace varnoth::memory {

// An error reported by SQLite; the message is SQLite's own text, unchanged.
class SqliteError : public Error {
public:
    SqliteError(int code, const std::string& message) : Error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// A value bound to a numbered parameter. It only refers to the caller's data: bind it before the
// data goes away (SQLite copies texts and blobs while binding).
class SqlParam {
public:
    enum class Kind { null, integer, real, text, blob };

    SqlParam(std::nullptr_t) {}
    SqlParam(std::nullopt_t) {}
    SqlParam(int v) : kind_(Kind::integer), int_(v) {}
    SqlParam(long v) : kind_(Kind::integer), int_(v) {}
    SqlParam(long long v) : kind_(Kind::integer), int_(v) {}
    SqlParam(double v) : kind_(Kind::real), real_(v) {}
    SqlParam(std::string_view v) : kind_(Kind::text), text_(v) {}
    SqlParam(const std::string& v) : kind_(Kind::text), text_(v) {}
    SqlParam(const char* v) : kind_(Kind::text), text_(v) {}
    SqlParam(const std::vector<std::uint8_t>& v)
        : kind_(Kind::blob), text_(reinterpret_cast<const char*>(v.data()), v.size()) {}
    SqlParam(const std::optional<std::string>& v) {
        if (v) kind_ = Kind::text, text_ = *v;
    }
    SqlParam(const std::optional<std::int64_t>& v) {
        if (v) kind_ = Kind::integer, int_ = *v;
    }
    SqlParam(const std::optional<double>& v) {
        if (v) kind_ = Kind::real, real_ = *v;
    }

    Kind kind() const { return kind_; }
    std::int64_t integer() const { return int_; }
    double real() const { return real_; }
    std::string_view bytes() const { return text_; }

private:
    Kind kind_ = Kind::null;
    std::int64_t int_ = 0;
    double real_ = 0.0;
    std::string_view text_;
};

using SqlParams = std::initializer_list<SqlParam>;

class Connection;

// A prepared statement with its parameters bound, stepped row by row. While a row is current the
// statement is a RowView of it. Going out of scope resets it and gives it back to the cache.
class Statement final : public RowView {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    ~Statement() override;

    // Moves to the next row; false when there is none left.
    bool next();
    // Steps to the end (for statements that write).
    void run();

    int column_count() const;
    std::string_view column_name(int index) const;

    bool has_column(std::string_view column) const override;
    StorageClass storage_class(std::string_view column) const override;
    std::string text(std::string_view column) const override;
    std::int64_t int64(std::string_view column) const override;
    double real(std::string_view column) const override;
    std::vector<std::uint8_t> blob(std::string_view column) const override;

    // Positional reads, for the few readers that select a fixed column list.
    std::optional<std::string> optional_text_at(int index) const;
    std::int64_t int64_at(int index) const;

private:
    friend class Connection;
    struct Prepared;
    Statement(Connection& conn, std::shared_ptr<Prepared> prepared, bool cached);
    int index_of(std::string_view column) const;

    Connection* conn_;
    std::shared_ptr<Prepared> prepared_;
    bool cached_;
    bool done_ = false;
};

class Connection {
public:
    static constexpr std::size_t kStatementCacheSize = 100;

    // Opens the file read-write, creating it when missing; foreign keys on, busy time-out 5 s,
    // WAL journal (several pooled connections then read while one writes).
    static std::unique_ptr<Connection> open(const std::filesystem::path& file);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs one or more statements without parameters and without the cache (DDL).
    void exec(std::string_view sql);

    // Prepares (or takes from the cache) and binds ?1..?n.
    Statement query(std::string_view sql, SqlParams params = {});
    // Runs a writing statement to its end; the number of rows it changed.
    std::int64_t execute(std::string_view sql, SqlParams params = {});

    // Reads the first column of the first row; nullopt when there is no row or it is NULL.
    std::optional<std::int64_t> query_int(std::string_view sql, SqlParams params = {});
    std::optional<std::string> query_text(std::string_view sql, SqlParams params = {});

    std::int64_t last_insert_rowid() const;
    std::int64_t changes() const;
    // Inside BEGIN ... COMMIT or a savepoint.
    bool in_transaction() const;

    // A cheap round trip, used by the pool before handing the connection out.
    bool ping();

    std::size_t cached_statements() const { return cache_.size(); }
    std::uint64_t serial() const { return serial_; }
    std::chrono::steady_clock::time_point opened_at() const { return opened_at_; }
    sqlite3* handle() const { return db_; }

    [[noreturn]] void throw_error(int code) const;

private:
    friend class Statement;
    explicit Connection(sqlite3* db);
    void give_back(std::shared_ptr<Statement::Prepared> prepared);

    sqlite3* db_;
    std::uint64_t serial_;
    std::chrono::steady_clock::time_point opened_at_;

    // Least recently used first; a statement in use is out of the cache until it comes back.
    std::list<std::shared_ptr<Statement::Prepared>> lru_;
    std::unordered_map<std::string, std::list<std::shared_ptr<Statement::Prepared>>::iterator> cache_;
};

// BEGIN IMMEDIATE ... COMMIT on one connection; rolled back when not committed. Writers take the
// write lock up front, so two transactions never deadlock on upgrading a read lock.
class Transaction {
public:
    explicit Transaction(Connection& conn);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    Connection& conn_;
    bool open_ = true;
};

}  // namespace varnoth::memory
