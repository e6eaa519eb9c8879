/*
 * Combines a SqliteError's code and message into one text, keeping the code separately.
 */
#include "memory/database_error.hpp"

namespace varnoth::memory {

DatabaseError::DatabaseError(const SqliteError& e)
    : Error("error returned from database: (code: " + std::to_string(e.code()) + ") " + e.what()), code_(e.code()) {}

}  // namespace varnoth::memory
