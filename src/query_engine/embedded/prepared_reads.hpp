// The capped reads a connection has prepared, kept by their text for the next read of it. DuckDB
// binds a prepared statement that reads files again each time it runs it, so a read prepared anew
// every time was bound and planned twice (the streamed reads the caps need must be prepared).
#pragma once
#include "query_engine/embedded/duckdb_handles.hpp"

#include <cstddef>
#include <list>
#include <string>
#include <utility>

namespace varnoth::embedded {

class PreparedReads {
public:
    // The statement kept under `key`, now the most recently used; nothing when none is.
    duckdb_prepared_statement find(const std::string& key);
    // Keeps `statement` under `key`, in place of any kept there, the least recently used one going
    // past kMaxKept.
    duckdb_prepared_statement keep(std::string key, Prepared statement);

    static constexpr size_t kMaxKept = 16;

private:
    std::list<std::pair<std::string, Prepared>> kept_;  // most recently used first
};

// A session's connection with the reads prepared on it; the statements go before the connection.
struct SessionConnection {
    Connection connection;
    PreparedReads prepared;
};

}  // namespace varnoth::embedded
