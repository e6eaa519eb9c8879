#include "sql/backticks.hpp"

namespace varnoth::sql {
namespace {

// Index just past a run that ends at the next `close` (doubled `close` stays inside), or npos.
size_t skip_quoted(std::string_view s, size_t open, char close) {
    for (size_t i = open + 1; i < s.size(); ++i) {
        if (s[i] != close) continue;
        if (i + 1 < s.size() && s[i + 1] == close) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return std::string_view::npos;
}

// Block comments nest in PostgreSQL and DuckDB.
size_t skip_block_comment(std::string_view s, size_t open) {
    int depth = 0;
    for (size_t i = open; i + 1 < s.size(); ++i) {
        if (s[i] == '/' && s[i + 1] == '*') {
            ++depth;
            ++i;
        } else if (s[i] == '*' && s[i + 1] == '/') {
            ++i;
            if (--depth == 0) return i + 1;
        }
    }
    return std::string_view::npos;
}

bool is_tag_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// $$...$$ or $tag$...$tag$; npos when `open` does not start a dollar string or it is unterminated.
size_t skip_dollar_string(std::string_view s, size_t open) {
    size_t end_tag = open + 1;
    while (end_tag < s.size() && is_tag_char(s[end_tag])) ++end_tag;
    if (end_tag >= s.size() || s[end_tag] != '$') return std::string_view::npos;
    if (end_tag > open + 1 && s[open + 1] >= '0' && s[open + 1] <= '9') return std::string_view::npos;  // $1
    std::string_view tag = s.substr(open, end_tag - open + 1);
    size_t close = s.find(tag, end_tag + 1);
    return close == std::string_view::npos ? close : close + tag.size();
}

}  // namespace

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
        } else if (c == '$' && (i == 0 || !is_tag_char(s[i - 1]))) {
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
