// A caller's SQL checked before DuckDB prepares it (binding a reader already reads its file): every
// file its reading calls and quoted file names would have DuckDB read, inside the folders the
// session may read (globs expanded there, links followed), gets the checks the folder's mount
// gives it (check_file), read the way that call reads it: a FROM 'name' by DuckDB's own rule for
// picking a reader, and any file holding Parquet's magic through the Parquet footer check too.
//
// DuckDB's functions that walk a JSON value (or SQL text) by recursing once a level of its nesting
// do not run on a caller's SQL: a value is not checked before the query runs, and json_structure,
// json_group_structure or json_contains over 100,000 levels end the process, as do
// json_merge_patch over a million, json_deserialize_sql over a statement 100,000 expressions deep
// and check_peg_parser or sql_auto_complete over 100,000 parentheses; json_tree's and
// json_pretty's answers grow with the square of the nesting (20,000 levels: json_tree 4 s and
// 840 MB; 10,000 levels: json_pretty 400 MB). from_json and json_transform run with a structure
// written as a literal within kMaxJsonStructureNesting. Nor does enable_logging, which would have a
// query write log files into the folder.
#pragma once
#include "query_engine/cancel_token.hpp"
#include "query_engine/embedded/file_checks.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace varnoth::embedded {

// A glob may name at most this many files; past it the query is refused rather than checked.
inline constexpr size_t kMaxFilesNamed = 100000;

// The structure from_json and json_transform are given becomes a type by recursing once a level:
// 1,000 levels of objects took 0.6 s, 5,000 more than two minutes, 100,000 of arrays ended the
// process. A real structure nests a few levels.
inline constexpr size_t kMaxJsonStructureNesting = 1000;

// SQL of the query roads (the page, a model, the agent, the MCP server, dashboards, notebooks):
// queries, and EXPLAIN of one, read from DuckDB's own trees of the very text it will run. Anything
// else, text that cannot be read into trees, and a CSV read that stores the rows it rejects (in a
// table), is refused with its reason before it is prepared.
// Throws Error naming the refused statement, function or file and the reason; `roots` are
// absolute and canonical.
void check_query_sql(std::string_view sql, const std::vector<std::filesystem::path>& roots,
                     const CancelToken& cancel = CancelToken());

// SQL of statements of every kind (a pipeline's steps, shadow validation): read from the trees
// where DuckDB gives them and token by token where it does not (CREATE ... AS, INSERT, COPY),
// which names more than the statement reads, never less. Throws as check_query_sql does.
void check_script_sql(std::string_view sql, const std::vector<std::filesystem::path>& roots,
                      const CancelToken& cancel = CancelToken());

// The reader DuckDB picks for FROM 'name' (a replacement scan): CSV's, then Parquet's, then JSON's,
// each when the whole name, one .gz or .zst taken off its end, ends with one of the reader's
// extensions or holds one before a '?' (a glob: 'x.json?' reads x.jsonl). Nothing when no reader
// takes the name.
std::optional<FileFormat> replacement_scan_format(std::string_view name);

// Whether calls of the function `name` (lower-cased) are named by the checks above, or refused.
bool checked_function(std::string_view name);

}  // namespace varnoth::embedded
