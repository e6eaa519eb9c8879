// A file pattern's part matched as DuckDB's globs match it, so the checks name the very files
// DuckDB reads: byte by byte, '*' any run of bytes, '?' any one byte (of a letter of several
// bytes too), "[...]" one byte of its set or ranges and "[!...]" one byte outside them.
// Unlike the system's fnmatch, '^' negates nothing ("[^a]" is '^' or 'a'), there are no
// character classes, and a leading dot is matched like any byte.
#pragma once
#include <string_view>

namespace varnoth::embedded {

// Whether `name` (one part of a path) matches `pattern`. Throws Error for a pattern holding a
// backslash, which DuckDB does not read as the system does: it is refused rather than guessed at.
bool matches_file_pattern(std::string_view name, std::string_view pattern);

}  // namespace varnoth::embedded
