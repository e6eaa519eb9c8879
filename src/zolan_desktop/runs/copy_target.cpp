#include "runs/copy_target.hpp"

#include "common/error.hpp"
#include "sql/lexer.hpp"

namespace varnoth::runs {

namespace {

std::string literal_text(std::string_view s, size_t open, size_t end) {
    std::string out;
    for (size_t i = open + 1; i + 1 < end; ++i) {
        out += s[i];
        if (s[i] == '\'' && s[i + 1] == '\'') ++i;
    }
    return out;
}

bool is_to(std::string_view word) {
    return word.size() == 2 && (word[0] == 't' || word[0] == 'T') && (word[1] == 'o' || word[1] == 'O');
}

}  // namespace

std::optional<std::string> copy_target(std::string_view s) {
    int depth = 0;
    size_t i = sql::skip_space_and_comments(s, 0);
    while (i < s.size()) {
        const char c = s[i];
        size_t next = i + 1;
        if (c == '\'' || c == '"' || c == '`') {
            next = sql::skip_quoted(s, i, c);
        } else if (c == '$') {
            const size_t end = sql::skip_dollar_string(s, i);
            if (end != std::string_view::npos) next = end;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (sql::is_word_byte(c)) {
            while (next < s.size() && sql::is_word_byte(s[next])) ++next;
            if (depth == 0 && is_to(s.substr(i, next - i))) {
                const size_t open = sql::skip_space_and_comments(s, next);
                const size_t end = open < s.size() && s[open] == '\'' ? sql::skip_quoted(s, open, '\'')
                                                                      : std::string_view::npos;
                if (end == std::string_view::npos)
                    throw Error("Permission Error: a COPY in a pipeline run must name its target file as a string");
                return literal_text(s, open, end);
            }
        }
        if (next == std::string_view::npos) return std::nullopt;  // unterminated: DuckDB refuses it
        i = sql::skip_space_and_comments(s, next);
    }
    return std::nullopt;
}

}  // namespace varnoth::runs
