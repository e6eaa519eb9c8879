// Tokens of the generic SQL dialect that the MongoDB engine reads its SQL subset in.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::mongo_sql {

enum class TokenKind {
    Word,         // a bare name or keyword, as written
    QuotedName,   // "name" or `name`, quotes removed
    Number,       // digits with an optional fraction and exponent, as written
    String,       // 'text', quotes removed and '' undone
    OtherString,  // N'..', X'..', B'..', E'..', $$..$$: strings of kinds the subset does not take
    Placeholder,  // ?, $1, :name
    Symbol,       // punctuation and operators: , ; ( ) . * = <> != < > <= >= + - / % || :: [ ] and the rest
    End,
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;
    size_t offset = 0;  // where it starts in the SQL text, for error positions

    // A bare word equal to `keyword` ignoring ASCII case (`keyword` in capitals).
    bool is_keyword(std::string_view keyword) const;
    bool is_symbol(std::string_view symbol) const { return kind == TokenKind::Symbol && text == symbol; }
};

// The tokens of `sql`, comments and white space dropped, ending with one End token. Throws
// InvalidInput ("SQL parse error: ...") for an unterminated string, name or comment, or a
// character the dialect does not know.
std::vector<Token> tokenize(std::string_view sql);

// "SQL parse error: {what} at line L, column C" for a position in `sql`.
std::string parse_error(std::string_view sql, size_t offset, std::string_view what);

}  // namespace varnoth::mongo_sql
