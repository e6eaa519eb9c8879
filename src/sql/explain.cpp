/*
 * Reads just the front of a text, token by token, to tell whether it is an EXPLAIN that also runs
 * its statement and where that statement starts. Peeking decides which form follows, and a token
 * is consumed only once it is known to belong to the EXPLAIN, so the statement's first token is
 * still ahead at the end.
 */
#include "sql/explain.hpp"

#include "sql/lexer.hpp"

namespace varnoth::sql {
namespace {

bool is_analyze(std::string_view sql, const Token& token) {
    return is_word(sql, token, "ANALYZE") || is_word(sql, token, "ANALYSE");
}

// Reads "option [value], ..." up to the closing parenthesis; false for anything else.
bool read_options(std::string_view sql, Lexer& lexer, ExplainParts& parts) {
    Token token;
    for (;;) {
        if (!lexer.next(token) || token.kind != TokenKind::Word) return false;
        if (is_analyze(sql, token)) parts.analyze = true;
        if (!lexer.next(token)) return false;
        // A signed number arrives as two tokens, the sign and the number, so both are read before
        // the separator is checked.
        if (is_symbol(sql, token, '-') || is_symbol(sql, token, '+')) {
            if (!lexer.next(token) || token.kind != TokenKind::Number) return false;
            if (!lexer.next(token)) return false;
        } else if (token.kind == TokenKind::Word || token.kind == TokenKind::String || token.kind == TokenKind::Number) {
            if (!lexer.next(token)) return false;
        }
        if (is_symbol(sql, token, ')')) return true;
        if (!is_symbol(sql, token, ',')) return false;
    }
}

}  // namespace

std::optional<ExplainParts> explain_parts(std::string_view sql) {
    Lexer lexer(sql);
    Token token;
    if (!lexer.next(token) || !is_word(sql, token, "EXPLAIN")) return std::nullopt;
    ExplainParts parts;
    if (!lexer.peek(token)) return std::nullopt;
    if (is_symbol(sql, token, '(')) {
        lexer.next(token);
        if (!read_options(sql, lexer, parts)) return std::nullopt;
    } else {
        if (is_analyze(sql, token)) {
            parts.analyze = true;
            lexer.next(token);
            if (!lexer.peek(token)) return std::nullopt;
        }
        if (is_word(sql, token, "VERBOSE")) lexer.next(token);
    }
    if (!lexer.peek(token)) return std::nullopt;
    // For EXPLAIN ANALYZE SELECT 1 this is 16, the offset of SELECT.
    parts.statement = token.begin;
    return parts;
}

}  // namespace varnoth::sql
