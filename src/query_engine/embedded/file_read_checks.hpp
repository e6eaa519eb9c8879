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

// The structure from_json and json_transform are given becomes a type by recursing once a level:
// 1,000 levels of objects took 0.6 s, 5,000 more than two minutes, 100,000 of arrays ended the
// process. A real structure nests a few levels.
inline constexpr size_t kMaxJsonStructureNesting = 1000;

// DuckDB's functions that walk a JSON value (or SQL text) by recursing once a level of its nesting
// do not run on a caller's SQL: a value is not checked before the query runs, and json_structure,
// json_group_structure or json_contains over 100,000 levels end the process, as do
// json_merge_patch over a million, json_deserialize_sql over a statement 100,000 expressions deep
// and check_peg_parser or sql_auto_complete over 100,000 parentheses; json_tree's and
// json_pretty's answers grow with the square of the nesting (20,000 levels: json_tree 4 s and
// 840 MB; 10,000 levels: json_pretty 400 MB). from_json and json_transform run with a structure
// written as a literal within kMaxJsonStructureNesting. Throws Error naming the function.
void refuse_recursive_json_walks(std::string_view sql);

// Both checks, as a statement of any kind gets them (a pipeline step reads them token by token).
void check_script_sql(std::string_view sql, const std::vector<std::filesystem::path>& roots,
                      const CancelToken& cancel = CancelToken());

}  // namespace varnoth::embedded
