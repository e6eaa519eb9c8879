// The DuckDB handles of a query that failed or was interrupted (a time-out, a user's cancel).
// DuckDB's call can return while its own workers are still finishing the query's tasks (recording
// the interrupt or the error in its executor), and closing the connection or freeing the statement
// then frees what they still use: the process ended by a segmentation fault. Such handles are
// therefore kept, untouched, by the session they belong to until DuckDB is done with the query,
// which a statement run afterwards on the same connection shows (DuckDB cleans up a connection's
// last query, its tasks included, before it begins the next), or until the session closes.
#pragma once
#include <duckdb.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

namespace varnoth::embedded {

// What a session keeps at most; past it the oldest is finished to make room.
inline constexpr std::size_t kMaxRetiredQueries = 16;

class RetiredQueries {
public:
    RetiredQueries() = default;
    RetiredQueries(const RetiredQueries&) = delete;
    RetiredQueries& operator=(const RetiredQueries&) = delete;
    // Finishes every one left, before the session's database is closed.
    ~RetiredQueries();

    // Takes over `handles` (in any holder whose destruction closes them, the statement and result
    // before the connection) of a query that ran on `connection`, which the holder owns; a null
    // connection means no statement ran.
    void retire(std::shared_ptr<void> handles, duckdb_connection connection);

    std::size_t size() const;

private:
    struct Entry {
        std::shared_ptr<void> handles;
        duckdb_connection connection;
    };
    // Waits until DuckDB is done with the entry's query, then closes its handles.
    static void finish(Entry entry);

    mutable std::mutex mutex_;
    std::deque<Entry> kept_;
};

}  // namespace varnoth::embedded
