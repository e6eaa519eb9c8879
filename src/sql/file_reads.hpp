// The files a statement would have DuckDB read, named from the statement before it is prepared
// (binding a reader already reads the file): every call of a function that reads files (read_json,
// read_csv, read_parquet and their kin), with the paths and the options it is given, and every
// quoted name a FROM may read as a file (FROM 'x.parquet', DESCRIBE "x.json", query_table('x'),
// histogram('x', c)). SQL handed to query(...) or json_serialize_plan(...) is named too.
//
// Both roads read the text exactly as DuckDB will, never a rewrite of it. The trees' road reads
// DuckDB's own parse of each statement and refuses what has none. The tokens' road, for scripts of
// statements DuckDB does not serialise (CREATE ... AS, INSERT, COPY), reads those token by token,
// which names more than they read, never less.
#pragma once
#include "sql/parser.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::sql {

struct FileRead {
    // The reading function, lower-cased; "copy" for COPY ... FROM; empty for a name a FROM may
    // read as a file.
    std::string function;
    // The paths (or glob patterns) written, when written as text literals.
    std::vector<std::string> paths;
    // When the path is not a text literal: what stands there ("an expression", "a column"...).
    std::string not_literal;
    // Named arguments by lower-cased name: their text when written as a literal, nothing when not.
    std::map<std::string, std::optional<std::string>> options;
};

// The reads the trees of `parsed` name; `parsed` must hold every statement's tree
// (ParsedSql::ast). Throws Error for SQL handed to query(...) or json_serialize_plan(...) that
// has no tree of its own.
std::vector<FileRead> file_reads_in_trees(const ParsedSql& parsed);

// The reads of a script: from the trees where DuckDB gives them, token by token where it does
// not. Throws Error for text that does not parse (DuckDB would run none of it), for a literal it
// cannot read, and for IMPORT DATABASE, which runs the statements of the files it names.
std::vector<FileRead> name_file_reads(std::string_view sql);

// Whether `name` (lower-cased) is a function that reads the files its first argument names.
bool reads_files(std::string_view name);

// Whether `name` (lower-cased) is a function the naming above reads for what it makes DuckDB read:
// a reader, a function running or planning SQL text, or one reading a table by its name.
bool named_by_file_reads(std::string_view name);

// A call of a function, anywhere in a statement, with what its arguments are.
struct CallArguments {
    std::string name;  // lower-cased
    // Each argument in order: its text when written as a text literal, nothing when not.
    std::vector<std::optional<std::string>> arguments;
};

// Every call of one of `functions` (lower-cased names) the trees of `parsed` make, SQL handed to
// query(...) and json_serialize_plan(...) included.
std::vector<CallArguments> function_calls_in_trees(const ParsedSql& parsed,
                                                   const std::vector<std::string_view>& functions);

// The same for a script, by the trees or by the tokens as name_file_reads reads it.
std::vector<CallArguments> function_calls(std::string_view sql, const std::vector<std::string_view>& functions);

// Which of `functions` (lower-cased names) the script calls, anywhere in it, each once.
std::vector<std::string> functions_called(std::string_view sql, const std::vector<std::string_view>& functions);

}  // namespace varnoth::sql
