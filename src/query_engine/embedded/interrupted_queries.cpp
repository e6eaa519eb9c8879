#include "query_engine/embedded/interrupted_queries.hpp"

#include <utility>

namespace varnoth::embedded {

void RetiredQueries::finish(Entry entry) {
    if (entry.connection) {
        // Begun only once DuckDB has cleaned up the connection's last query; its own outcome
        // does not matter.
        duckdb_result result;
        duckdb_query(entry.connection, "SELECT 1", &result);
        duckdb_destroy_result(&result);
    }
    entry.handles.reset();
}

RetiredQueries::~RetiredQueries() {
    std::deque<Entry> left;
    {
        std::lock_guard lock(mutex_);
        left.swap(kept_);
    }
    for (Entry& entry : left) finish(std::move(entry));
}

void RetiredQueries::retire(std::shared_ptr<void> handles, duckdb_connection connection) {
    std::deque<Entry> oldest;
    {
        std::lock_guard lock(mutex_);
        kept_.push_back({std::move(handles), connection});
        while (kept_.size() > kMaxRetiredQueries) {
            oldest.push_back(std::move(kept_.front()));
            kept_.pop_front();
        }
    }
    // Outside the lock: finishing waits for DuckDB.
    for (Entry& entry : oldest) finish(std::move(entry));
}

std::size_t RetiredQueries::size() const {
    std::lock_guard lock(mutex_);
    return kept_.size();
}

}  // namespace varnoth::embedded
