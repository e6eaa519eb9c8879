// A caller's SQL checked before DuckDB prepares it (binding a reader already reads its file): every
// file its reading calls and quoted file names would have DuckDB read, inside the folders the
// session may read (globs expanded there, links followed), gets the checks the folder's mount
// gives it (check_file), read the way that call reads it.
#pragma once
#include "query_engine/cancel_token.hpp"

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace varnoth::embedded {

// A glob may name at most this many files; past it the query is refused rather than checked.
inline constexpr size_t kMaxFilesNamed = 100000;

// Throws Error naming the file and its reason, or the reading call whose path is not a text
// literal (what it reads cannot be known before it runs). `roots` are absolute and canonical.
void check_file_reads(std::string_view sql, const std::vector<std::filesystem::path>& roots,
                      const CancelToken& cancel = CancelToken());

}  // namespace varnoth::embedded
