// Identifiers that end in a Unix time in milliseconds ("cle_promo_p1_1734567890123"). Two writes
// in one millisecond would make the same id; the second must not be lost to the UNIQUE index, so
// it takes the next free millisecond.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace varnoth::memory {

// Calls `insert` with "{prefix}{ms}"; when it fails because that id is already taken (SQLite's
// UNIQUE or PRIMARY KEY error naming `unique_column`, as "table.column"), tries ms + 1, ms + 2, ...
// up to 1000 times. Any other error passes through. Returns the id that was inserted.
std::string insert_with_millisecond_id(std::string_view prefix, std::int64_t ms, std::string_view unique_column,
                                       const std::function<void(const std::string& id)>& insert);

}  // namespace varnoth::memory
