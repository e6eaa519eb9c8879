/*
 * Turns a clash of time-based ids into a retry by letting the database's unique index, not a prior
 * lookup, decide whether an id is free.
 */
#include "memory/millisecond_ids.hpp"

#include "memory/connection.hpp"

#include <sqlite3.h>

namespace varnoth::memory {

namespace {

// Counts the first try as well, so the ids tried run from ms to ms + 999.
constexpr int kMaxAttempts = 1000;

// Relies on SQLite's message, which names the failing column, as in "UNIQUE constraint failed:
// table.column".
bool id_taken(const SqliteError& e, std::string_view unique_column) {
    if (e.code() != SQLITE_CONSTRAINT_UNIQUE && e.code() != SQLITE_CONSTRAINT_PRIMARYKEY) return false;
    // Another UNIQUE index of the same table is a real conflict, not a clash of times.
    return std::string_view(e.what()).find(unique_column) != std::string_view::npos;
}

}  // namespace

std::string insert_with_millisecond_id(std::string_view prefix, std::int64_t ms, std::string_view unique_column,
                                       const std::function<void(const std::string& id)>& insert) {
    for (int attempt = 0;; ++attempt) {
        const std::string id = std::string(prefix) + std::to_string(ms + attempt);
        try {
            insert(id);
            return id;
        } catch (const SqliteError& e) {
            if (attempt + 1 >= kMaxAttempts || !id_taken(e, unique_column)) throw;
        }
    }
}

}  // namespace varnoth::memory
