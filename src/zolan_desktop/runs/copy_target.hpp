// Where a COPY statement writes: the file named after its top-level TO. A run session checks it
// before the statement runs, because the sandbox that lets a run read the active folder's files
// would also let it write them.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace varnoth::runs {

// The text of the string literal after the first TO outside parentheses, literals and comments,
// as DuckDB reads it (sql::literal_text); nothing when the statement has no such TO (COPY ...
// FROM). Throws Error when TO is followed by anything but a string literal that can be read.
std::optional<std::string> copy_target(std::string_view statement);

}  // namespace varnoth::runs
