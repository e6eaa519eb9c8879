/*
 * Walks the statement's tokens once, keeping a parenthesis depth, and stops at the first TO at
 * depth zero, whose following token decides the result.
 */
#include "runs/copy_target.hpp"

#include "common/error.hpp"
#include "sql/lexer.hpp"

namespace varnoth::runs {

std::optional<std::string> copy_target(std::string_view s) {
    int depth = 0;
    sql::Lexer lexer(s);
    for (sql::Token token; lexer.next(token);) {
        if (token.kind == sql::TokenKind::Symbol && s[token.begin] == '(') ++depth;
        if (token.kind == sql::TokenKind::Symbol && s[token.begin] == ')') --depth;
        // In COPY (SELECT a AS to FROM t) TO 'out.csv' the inner word sits at depth 1 and is
        // passed over.
        if (depth != 0 || token.kind != sql::TokenKind::Word || !sql::is_keyword(token.text(s), "TO")) continue;
        std::optional<std::string> target;
        if (lexer.next(token) && token.kind == sql::TokenKind::String) target = sql::literal_text(s, token);
        if (!target) throw Error("Permission Error: a COPY in a pipeline run must name its target file as a string");
        return target;
    }
    return std::nullopt;
}

}  // namespace varnoth::runs
