// Stores save by id, so a new record saved under an id another record holds would replace that
// record without a word. A save that creates a record says so, and such an id is refused.
#pragma once
#include <string>
#include <string_view>

namespace varnoth::memory {

class Connection;

// `upsert` writes over a record the id holds (an edit, a sync pull, an agent's approved proposal);
// `create` refuses one.
enum class SaveMode { upsert, create };

// Inside the caller's transaction, before it writes: refuses `id` when `holder_sql` (a SELECT of
// the holding record's name by ?1) finds a record.
void refuse_taken_id(Connection& conn, std::string_view holder_sql, const std::string& id);
// "{id} is already used by {name}.", a holder without a name being named by its id.
[[noreturn]] void refuse_held_id(const std::string& id, const std::string& holder_name);

}  // namespace varnoth::memory
