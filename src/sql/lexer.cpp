#include "sql/lexer.hpp"

namespace varnoth::sql {

size_t skip_quoted(std::string_view s, size_t open, char quote) {
    for (size_t i = open + 1; i < s.size(); ++i) {
        if (s[i] != quote) continue;
        if (i + 1 < s.size() && s[i + 1] == quote) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return std::string_view::npos;
}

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

bool is_word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

size_t skip_dollar_string(std::string_view s, size_t open) {
    if (open > 0 && is_word_byte(s[open - 1])) return std::string_view::npos;  // part of a name
    size_t end_tag = open + 1;
    while (end_tag < s.size() && is_word_byte(s[end_tag])) ++end_tag;
    if (end_tag >= s.size() || s[end_tag] != '$') return std::string_view::npos;
    if (end_tag > open + 1 && s[open + 1] >= '0' && s[open + 1] <= '9') return std::string_view::npos;  // $1
    std::string_view tag = s.substr(open, end_tag - open + 1);
    size_t close = s.find(tag, end_tag + 1);
    return close == std::string_view::npos ? close : close + tag.size();
}

namespace {

enum class Piece { Literal, Comment, Word, Byte };

// The piece that starts at s[i] and the index just past it; npos when it runs unterminated to
// the end of the text.
Piece next_piece(std::string_view s, size_t i, size_t& next) {
    const char c = s[i];
    if (c == '\'' || c == '"' || c == '`') {
        next = skip_quoted(s, i, c);
        return Piece::Literal;
    }
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
        next = s.find('\n', i);
        return Piece::Comment;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
        next = skip_block_comment(s, i);
        return Piece::Comment;
    }
    if (c == '$' && skip_dollar_string(s, i) != std::string_view::npos) {
        next = skip_dollar_string(s, i);
        return Piece::Literal;
    }
    next = i + 1;
    if (!is_word_byte(c)) return Piece::Byte;
    while (next < s.size() && is_word_byte(s[next])) ++next;
    return Piece::Word;
}

bool is_space_byte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// Looks only for a comment's opening: the piece that stops the skip is not read here.
size_t skip_space_and_comments(std::string_view s, size_t i) {
    while (i < s.size()) {
        size_t next = i + 1;
        if (s.compare(i, 2, "--") == 0)
            next = s.find('\n', i);
        else if (s.compare(i, 2, "/*") == 0)
            next = skip_block_comment(s, i);
        else if (!is_space_byte(s[i]))
            return i;
        if (next == std::string_view::npos) return s.size();
        i = next;
    }
    return i;
}

std::vector<std::string_view> code_words(std::string_view s) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < s.size()) {
        size_t next;
        if (next_piece(s, i, next) == Piece::Word) words.push_back(s.substr(i, next - i));
        if (next == std::string_view::npos) break;
        i = next;
    }
    return words;
}

std::vector<std::string_view> split_statements(std::string_view s) {
    std::vector<std::string_view> statements;
    size_t start = 0;
    bool has_code = false;
    auto close = [&](size_t end) {
        if (has_code) statements.push_back(s.substr(start, end - start));
        has_code = false;
    };
    size_t i = 0;
    while (i < s.size()) {
        size_t next;
        const Piece piece = next_piece(s, i, next);
        if (piece == Piece::Byte && s[i] == ';') {
            close(i);
            start = i + 1;
        } else if (piece != Piece::Comment && !(piece == Piece::Byte && is_space_byte(s[i]))) {
            has_code = true;
        }
        if (next == std::string_view::npos) break;
        i = next;
    }
    close(s.size());
    return statements;
}

}  // namespace varnoth::sql
