/*
 * Keeps prepared statements in a list ordered by last use, which both lookup and insertion
 * maintain.
 */
#include "query_engine/embedded/prepared_reads.hpp"

namespace varnoth::embedded {

duckdb_prepared_statement PreparedReads::find(const std::string& key) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->first != key) continue;
        // Relinks the node without moving the statement, so its handle stays valid.
        kept_.splice(kept_.begin(), kept_, it);
        return kept_.front().second.get();
    }
    return nullptr;
}

duckdb_prepared_statement PreparedReads::keep(std::string key, Prepared statement) {
    // Removing the old entry first keeps keys unique.
    kept_.remove_if([&](const auto& entry) { return entry.first == key; });
    kept_.emplace_front(std::move(key), std::move(statement));
    if (kept_.size() > kMaxKept) kept_.pop_back();
    return kept_.front().second.get();
}

}  // namespace varnoth::embedded
