// SQL read token by token as DuckDB's scanner reads it (its PostgreSQL-derived rules): where
// strings, quoted names, comments and dollar strings begin and end, what a literal says, and which
// bare words remain. Whatever splits, rewrites or names the parts of a text reads it through this,
// so it sees the literals DuckDB will see: E'\'' is one string, a$$b$ one name, 'a'<newline>'b'
// one string "ab", and `x` two operators around a name.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::sql {

enum class TokenKind {
    Word,       // a keyword or an unquoted name
    Name,       // "a quoted name", U&"…", and `…` where backticks quote
    String,     // 'text', E'…', B'…', X'…', U&'…', $tag$…$tag$, with pieces continued over lines
    Number,     // 12, 1_000, 1.5e3
    Parameter,  // $1, $name, ?1
    Symbol,     // any other byte, one at a time
};

// DuckDB reads a backtick as an operator; SQL written for BigQuery quotes names with it, and the
// parser rewrites those names (backticks.hpp) before DuckDB sees them.
enum class Backticks { Operator, Quote };

struct Token {
    TokenKind kind = TokenKind::Symbol;
    size_t begin = 0;  // the bytes [begin, end) of the text
    size_t end = 0;
    bool terminated = true;  // false: a literal or quoted name that runs to the end of the text

    std::string_view text(std::string_view sql) const { return sql.substr(begin, end - begin); }
};

class Lexer {
public:
    explicit Lexer(std::string_view sql, size_t from = 0, Backticks backticks = Backticks::Operator)
        : sql_(sql), at_(from), backticks_(backticks) {}

    // The next token; false at the end of the text, an unterminated /* comment included.
    bool next(Token& token);
    // The next token without moving past it.
    bool peek(Token& token) const;
    // Where the next token (or white space before it) starts.
    size_t position() const { return at_; }

private:
    size_t skip_space_and_comments(size_t i) const;
    Token read_at(size_t i) const;

    std::string_view sql_;
    size_t at_;
    Backticks backticks_;
};

// A String's or Name's text as DuckDB reads it: quotes removed, doubled quotes and backslash
// escapes undone, continued pieces joined, B'…' and X'…' marked b and x as DuckDB marks them.
// Nothing for what DuckDB refuses to read or this cannot: U& escapes (DuckDB 1.4 has no decoder
// for them), an escape making a byte that is not ASCII, an unterminated literal.
std::optional<std::string> literal_text(std::string_view sql, const Token& token);

// Whether `word` is `upper` in any case (ASCII).
bool is_keyword(std::string_view word, std::string_view upper);
// Whether the token is the symbol `c`; the bare word `upper`, in any case.
bool is_symbol(std::string_view sql, const Token& token, char c);
bool is_word(std::string_view sql, const Token& token, std::string_view upper);

// The bare words of a text (keywords, unquoted names), in order.
std::vector<std::string_view> code_words(std::string_view sql, Backticks backticks = Backticks::Operator);

// The statements of a script split at semicolons outside literals and comments, each without its
// semicolon; pieces holding only white space and comments are left out.
std::vector<std::string_view> split_statements(std::string_view sql, Backticks backticks = Backticks::Operator);

}  // namespace varnoth::sql
