#include "runs/copy_target.hpp"

#include "common/error.hpp"
#include "sql/lexer.hpp"

namespace varnoth::runs {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Index past the white space and comments from `i`.
size_t skip_blank(std::string_view s, size_t i) {
    while (i < s.size()) {
        if (is_space(s[i])) {
            ++i;
        } else if (s.compare(i, 2, "--") == 0) {
            const size_t end = s.find('\n', i);
            i = end == std::string_view::npos ? s.size() : end + 1;
        } else if (s.compare(i, 2, "/*") == 0) {
            i = sql::skip_block_comment(s, i);
            if (i == std::string_view::npos) return s.size();
        } else {
            break;
        }
    }
    return i;
}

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
    size_t i = skip_blank(s, 0);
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
                const size_t open = skip_blank(s, next);
                const size_t end = open < s.size() && s[open] == '\'' ? sql::skip_quoted(s, open, '\'')
                                                                      : std::string_view::npos;
                if (end == std::string_view::npos)
                    throw Error("Permission Error: a COPY in a pipeline run must name its target file as a string");
                return literal_text(s, open, end);
            }
        }
        if (next == std::string_view::npos) return std::nullopt;  // unterminated: DuckDB refuses it
        i = skip_blank(s, next);
    }
    return std::nullopt;
}

}  // namespace varnoth::runs
