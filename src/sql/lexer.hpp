// Just enough lexing to tell code from literals: where strings, quoted identifiers, comments and
// dollar strings end, and which bare words remain.
#pragma once
#include <string_view>
#include <vector>

namespace varnoth::sql {

// Index just past the run opened by s[open] (a quote char; doubled quotes stay inside), or npos.
size_t skip_quoted(std::string_view s, size_t open, char quote);
// Index just past a /* */ comment opened at s[open] (they nest), or npos.
size_t skip_block_comment(std::string_view s, size_t open);
// Index just past a $$...$$ / $tag$...$tag$ string opened at s[open], or npos when s[open] does
// not open one (or it is unterminated).
size_t skip_dollar_string(std::string_view s, size_t open);
// Index of the first byte from `i` that is neither white space nor inside a -- or /* */ comment;
// s.size() when the text ends first, an unterminated comment included.
size_t skip_space_and_comments(std::string_view s, size_t i);
// True for bytes that continue a bare word or a dollar tag (letters, digits, _, non-ASCII).
bool is_word_byte(char c);

// The bare words of a text (keywords, unquoted names), in order, outside '...', "...", `...`,
// comments and dollar strings. Unterminated literals hide the rest of the text.
std::vector<std::string_view> code_words(std::string_view sql);

// The statements of a script split at semicolons outside literals and comments, each without its
// semicolon; pieces holding only white space and comments are left out.
std::vector<std::string_view> split_statements(std::string_view sql);

}  // namespace varnoth::sql
