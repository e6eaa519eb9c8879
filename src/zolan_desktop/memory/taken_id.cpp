/*
 * Turns an id clash into an InvalidInput error: the lookup runs the caller's query, and any row it
 * returns goes to the function that words the refusal.
 */
#include "memory/taken_id.hpp"

#include "common/error.hpp"
#include "memory/connection.hpp"

namespace varnoth::memory {

void refuse_taken_id(Connection& conn, std::string_view holder_sql, const std::string& id) {
    auto rows = conn.query(holder_sql, {id});
    if (rows.next()) refuse_held_id(id, rows.is_null("name") ? "" : rows.text("name"));
}

void refuse_held_id(const std::string& id, const std::string& holder_name) {
    throw InvalidInput(id + " is already used by " + (holder_name.empty() ? id : holder_name) + ".");
}

}  // namespace varnoth::memory
