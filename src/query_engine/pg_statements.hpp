// What the PostgreSQL engine knows of its statements: whether a text only reads, and the
// statements prepared on one connection.
//
// The statements prepared on one PostgreSQL connection, by SQL text: at most `capacity` kept on
// the server, the least recently used given up first. Bookkeeping only: the caller prepares and
// closes them on the connection.
#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varnoth {

// True when the text is one query that names no write: it starts with SELECT, VALUES, TABLE or
// WITH and no word of its code is INSERT, UPDATE, DELETE, MERGE or INTO. Cancelling such a
// statement outside a transaction block undoes nothing it was asked to do; any other text (a
// write whose RETURNING rows are cut, say, or one the words cannot tell) may have done work that
// a cancel would roll back.
bool pg_statement_only_reads(std::string_view sql);

class PgStatementCache {
public:
    static constexpr size_t kCapacity = 64;
    // Longer texts run unnamed: a kept statement holds its text and plan on the server.
    static constexpr size_t kMaxSqlBytes = 16 * 1024;

    explicit PgStatementCache(size_t capacity = kCapacity) : capacity_(capacity) {}
    PgStatementCache(const PgStatementCache&) = delete;
    PgStatementCache& operator=(const PgStatementCache&) = delete;

    static bool cacheable(std::string_view sql) { return sql.size() <= kMaxSqlBytes; }
    // No room for one more without closing one first.
    bool full() const { return entries_.size() + unclosed_.size() >= capacity_; }

    // The statement's name, now the most recently used; nothing when it is not prepared.
    std::optional<std::string> find(std::string_view sql);
    // A name this connection has not used yet.
    std::string next_name() { return "varnoth_s" + std::to_string(++counter_); }
    // Records `sql` as prepared under `name`.
    void add(std::string sql, std::string name);
    // Forgets `sql`'s statement and returns its name.
    std::optional<std::string> forget(std::string_view sql);
    // A statement forgotten while it could not be closed still counts until it is.
    void close_later(std::string name) { unclosed_.push_back(std::move(name)); }
    // The next statement to close: one left unclosed, else the least recently used while the
    // cache is full (forgotten here).
    std::optional<std::string> take_to_close();

private:
    struct Entry {
        std::string sql, name;
    };
    const size_t capacity_;
    std::list<Entry> entries_;  // most recently used first; nodes never move, so keys stay valid
    std::unordered_map<std::string_view, std::list<Entry>::iterator> by_sql_;
    std::vector<std::string> unclosed_;
    uint64_t counter_ = 0;
};

}  // namespace varnoth
