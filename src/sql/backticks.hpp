// Models and BigQuery users write `quoted` identifiers; DuckDB's PostgreSQL-style parser only knows
// "quoted" ones. This pre-pass rewrites the first into the second before any parse.
#pragma once
#include <string>
#include <string_view>

namespace varnoth::sql {

// `name` -> "name" (a `"` inside is doubled), outside string literals (E'…' and pieces continued
// over lines included), "identifiers", -- and /* */ comments and $$ / $tag$ strings, read as
// DuckDB's scanner reads them (lexer.hpp). An unterminated backtick is left for the parser to report.
// A dotted `proj.ds.tbl` stays one identifier, so byte offsets are unchanged unless a `"` was doubled.
std::string rewrite_backtick_identifiers(std::string_view sql);

}  // namespace varnoth::sql
