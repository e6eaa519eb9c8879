/*
 * Copies the SQL through in stretches, replacing each backtick-quoted name the lexer reports with
 * a double-quoted one; `copied` marks how much of the input is already written out.
 */
#include "sql/backticks.hpp"

#include "sql/lexer.hpp"

namespace varnoth::sql {

std::string rewrite_backtick_identifiers(std::string_view s) {
    if (s.find('`') == std::string_view::npos) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    size_t copied = 0;
    Lexer lexer(s, 0, Backticks::Quote);
    for (Token token; lexer.next(token);) {
        if (token.kind != TokenKind::Name || s[token.begin] != '`') continue;
        if (!token.terminated) break;  // the parser reports it
        out.append(s.substr(copied, token.begin - copied));
        out += '"';
        // The bounds skip both backticks, and a"b inside them comes out as "a""b".
        for (size_t k = token.begin + 1; k + 1 < token.end; ++k) {
            if (s[k] == '"') out += '"';
            out += s[k];
        }
        out += '"';
        copied = token.end;
    }
    out.append(s.substr(copied));
    return out;
}

}  // namespace varnoth::sql
