// The knowledge base's error text for a failed statement, as the page sees it:
// "error returned from database: (code: 2067) UNIQUE constraint failed: t.a, t.b", with SQLite's
// extended result code.
#pragma once
#include "memory/connection.hpp"

#include <string>
#include <utility>

namespace varnoth::memory {

// Raised in place of a SqliteError by the stores whose callers show that wording.
class DatabaseError : public Error {
public:
    explicit DatabaseError(const SqliteError& e);
    int code() const { return code_; }

private:
    int code_;
};

// Runs `work`, turning a SqliteError into a DatabaseError; every other error passes unchanged.
template <class F>
auto with_database_errors(F&& work) -> decltype(work()) {
    try {
        return std::forward<F>(work)();
    } catch (const SqliteError& e) {
        throw DatabaseError(e);
    }
}

}  // namespace varnoth::memory
