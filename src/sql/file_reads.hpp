// The files a statement would have DuckDB read, named from its parse before it is prepared (binding
// a reader already reads the file): every call of a function that reads files (read_json,
// read_csv, read_parquet and their kin), with the paths and the options it is given, and every
// quoted name a FROM may read as a file (FROM 'x.parquet', DESCRIBE "x.json", query_table('x')).
// SQL handed to query(...) or json_serialize_plan(...) is named too. A statement DuckDB does not
// serialise (EXPLAIN, COPY, PRAGMA...) is read token by token instead, which names more than it
// reads, never less.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::sql {

struct FileRead {
    // The reading function, lower-cased; empty for a name a FROM may read as a file.
    std::string function;
    // The paths (or glob patterns) written, when written as text literals.
    std::vector<std::string> paths;
    // When the path is not a text literal: what stands there ("an expression", "a column"...).
    std::string not_literal;
    // Named arguments by lower-cased name: their text when written as a literal, nothing when not.
    std::map<std::string, std::optional<std::string>> options;
};

// Never throws for bad SQL: a text that does not parse names nothing (DuckDB refuses it before
// reading anything).
std::vector<FileRead> name_file_reads(std::string_view sql);

// Whether `name` (lower-cased) is a function that reads the files its first argument names.
bool reads_files(std::string_view name);

// A call of a function, anywhere in a statement, with what its arguments are.
struct CallArguments {
    std::string name;  // lower-cased
    // Each argument in order: its text when written as a text literal, nothing when not.
    std::vector<std::optional<std::string>> arguments;
};

// Every call of one of `functions` (lower-cased names) the statement makes.
std::vector<CallArguments> function_calls(std::string_view sql, const std::vector<std::string_view>& functions);

// Which of `functions` (lower-cased names) the statement calls, anywhere in it, each once.
std::vector<std::string> functions_called(std::string_view sql, const std::vector<std::string_view>& functions);

}  // namespace varnoth::sql
