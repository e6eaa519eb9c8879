#include "sql/backticks.hpp"

#include "sql/lexer.hpp"

namespace varnoth::sql {

std::string rewrite_backtick_identifiers(std::string_view s) {
    if (s.find('`') == std::string_view::npos) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    size_t i = 0;
    auto copy_to = [&](size_t end) {
        size_t stop = end == std::string_view::npos ? s.size() : end;
        out.append(s.substr(i, stop - i));
        i = stop;
    };
    while (i < s.size()) {
        char c = s[i];
        if (c == '\'' || c == '"') {
            copy_to(skip_quoted(s, i, c));
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            copy_to(s.find('\n', i));
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            copy_to(skip_block_comment(s, i));
        } else if (c == '$') {
            size_t end = skip_dollar_string(s, i);
            if (end == std::string_view::npos) {
                out += c;
                ++i;
            } else {
                copy_to(end);
            }
        } else if (c == '`') {
            size_t close = s.find('`', i + 1);
            if (close == std::string_view::npos) {
                copy_to(std::string_view::npos);  // the parser reports it
                break;
            }
            out += '"';
            for (size_t k = i + 1; k < close; ++k) {
                if (s[k] == '"') out += '"';
                out += s[k];
            }
            out += '"';
            i = close + 1;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

}  // namespace varnoth::sql
