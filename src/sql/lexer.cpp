#include "sql/lexer.hpp"

#include <cctype>

namespace varnoth::sql {
namespace {

constexpr size_t npos = std::string_view::npos;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_newline(char c) { return c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
// A name goes on over digits and $ too (a$$b$ is one name); a dollar string's tag does not take $.
bool is_tag_byte(char c) { return is_ident_start(c) || is_digit(c); }
bool is_ident_byte(char c) { return is_tag_byte(c) || c == '$'; }

// Where a -- comment starting at i ends: at its line break, or the end of the text.
size_t line_comment_end(std::string_view s, size_t i) {
    const size_t end = s.find_first_of("\n\r", i);
    return end == npos ? s.size() : end;
}

// Index just past the /* comment opened at i (they nest), or npos when it is unterminated.
size_t block_comment_end(std::string_view s, size_t i) {
    int depth = 0;
    while (i + 1 < s.size()) {
        if (s[i] == '/' && s[i + 1] == '*') {
            ++depth;
            i += 2;
        } else if (s[i] == '*' && s[i + 1] == '/') {
            i += 2;
            if (--depth == 0) return i;
        } else {
            ++i;
        }
    }
    return npos;
}

// A string piece ending just before `after` goes on when white space holding a line break, and
// nothing but -- comments besides, leads to another quote: 'a'<newline>'b' is "ab". The index of
// that quote, or npos.
size_t continued_piece(std::string_view s, size_t after) {
    size_t i = after;
    const size_t n = s.size();
    for (;;) {
        if (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\f')) {
            ++i;
        } else if (s.compare(i, 2, "--") == 0) {
            i = line_comment_end(s, i);
        } else {
            break;
        }
    }
    if (i >= n || !is_newline(s[i])) return npos;
    ++i;
    for (;;) {
        if (i < n && is_space(s[i])) {
            ++i;
        } else if (s.compare(i, 2, "--") == 0) {
            i = line_comment_end(s, i);
            if (i >= n) return npos;
            ++i;
        } else {
            break;
        }
    }
    return i < n && s[i] == '\'' ? i : npos;
}

// How a string reads its bytes: plain 'a''b', escaped E'a\'b', bits B'01' / X'1F' (no doubled
// quotes), Unicode U&'…'.
enum class Flavour { Plain, Escaped, Bits, Unicode };

Flavour flavour_of(std::string_view token) {
    switch (token[0]) {
        case 'e':
        case 'E': return Flavour::Escaped;
        case 'b':
        case 'B':
        case 'x':
        case 'X': return Flavour::Bits;
        case 'u':
        case 'U': return Flavour::Unicode;
        default: return Flavour::Plain;
    }
}

// Index just past the closing quote of the string piece whose opening quote is at `quote`, or npos.
size_t piece_end(std::string_view s, size_t quote, Flavour flavour) {
    size_t i = quote + 1;
    while (i < s.size()) {
        if (s[i] == '\\' && flavour == Flavour::Escaped) {
            i += 2;
        } else if (s[i] != '\'') {
            ++i;
        } else if (flavour != Flavour::Bits && i + 1 < s.size() && s[i + 1] == '\'') {
            i += 2;
        } else {
            return i + 1;
        }
    }
    return npos;
}

// Index just past the string, continued pieces included, or npos when it is unterminated.
size_t string_end(std::string_view s, size_t quote, Flavour flavour) {
    for (;;) {
        const size_t end = piece_end(s, quote, flavour);
        if (end == npos) return npos;
        const size_t next = continued_piece(s, end);
        if (next == npos) return end;
        quote = next;
    }
}

// Index just past the quoted name whose opening quote is at `quote` ("" inside), or npos.
size_t name_end(std::string_view s, size_t quote) {
    for (size_t i = quote + 1; i < s.size(); ++i) {
        if (s[i] != '"') continue;
        if (i + 1 < s.size() && s[i + 1] == '"') {
            ++i;
            continue;
        }
        return i + 1;
    }
    return npos;
}

// A U& literal may be followed by UESCAPE 'c', which belongs to it.
size_t with_uescape(std::string_view s, size_t end) {
    size_t i = end;
    while (i < s.size() && (is_space(s[i]) || s.compare(i, 2, "--") == 0))
        i = is_space(s[i]) ? i + 1 : line_comment_end(s, i);
    if (i + 7 > s.size() || !is_keyword(s.substr(i, 7), "UESCAPE")) return end;
    i += 7;
    while (i < s.size() && is_space(s[i])) ++i;
    if (i + 2 < s.size() && s[i] == '\'' && s[i + 1] != '\'' && s[i + 2] == '\'') return i + 3;
    return end;
}

// Index just past the number starting at i: digits (1_000), a fraction, an exponent. "1..2" is 1,
// then "..": an E that no digit follows is not the number's (1E'x' is 1 and a string).
size_t number_end(std::string_view s, size_t i) {
    const size_t n = s.size();
    const auto digits = [&](size_t& k) {
        if (k >= n || !is_digit(s[k])) return false;
        ++k;
        while (k < n && (is_digit(s[k]) || (s[k] == '_' && k + 1 < n && is_digit(s[k + 1])))) k += s[k] == '_' ? 2 : 1;
        return true;
    };
    bool whole = digits(i);
    if (i < n && s[i] == '.' && !(i + 1 < n && s[i + 1] == '.')) {
        size_t k = i + 1;
        if (digits(k) || whole) {
            i = k;
            whole = true;
        }
    }
    if (whole && i < n && (s[i] == 'e' || s[i] == 'E')) {
        size_t k = i + 1;
        if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
        if (digits(k)) i = k;
    }
    return i;
}

Token make(TokenKind kind, size_t begin, size_t end, size_t size) {
    if (end == npos) return Token{kind, begin, size, false};
    return Token{kind, begin, end, true};
}

}  // namespace

bool is_keyword(std::string_view word, std::string_view upper) {
    if (word.size() != upper.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i]) return false;
    }
    return true;
}

bool is_symbol(std::string_view sql, const Token& token, char c) {
    return token.kind == TokenKind::Symbol && sql[token.begin] == c;
}

bool is_word(std::string_view sql, const Token& token, std::string_view upper) {
    return token.kind == TokenKind::Word && is_keyword(token.text(sql), upper);
}

size_t Lexer::skip_space_and_comments(size_t i) const {
    while (i < sql_.size()) {
        if (is_space(sql_[i])) {
            ++i;
        } else if (sql_.compare(i, 2, "--") == 0) {
            i = line_comment_end(sql_, i);
        } else if (sql_.compare(i, 2, "/*") == 0) {
            const size_t end = block_comment_end(sql_, i);
            if (end == npos) return sql_.size();  // DuckDB refuses the text; it hides the rest
            i = end;
        } else {
            break;
        }
    }
    return i;
}

Token Lexer::read_at(size_t i) const {
    const std::string_view s = sql_;
    const size_t n = s.size();
    const char c = s[i];
    const char next = i + 1 < n ? s[i + 1] : '\0';
    if (c == '\'') return make(TokenKind::String, i, string_end(s, i, Flavour::Plain), n);
    if (c == '"') return make(TokenKind::Name, i, name_end(s, i), n);
    if (c == '`' && backticks_ == Backticks::Quote) {
        const size_t close = s.find('`', i + 1);
        return make(TokenKind::Name, i, close == npos ? npos : close + 1, n);
    }
    if (next == '\'') {
        switch (c) {
            case 'e':
            case 'E': return make(TokenKind::String, i, string_end(s, i + 1, Flavour::Escaped), n);
            case 'b':
            case 'B':
            case 'x':
            case 'X': return make(TokenKind::String, i, string_end(s, i + 1, Flavour::Bits), n);
            case 'n':
            case 'N': return Token{TokenKind::Word, i, i + 1};  // NCHAR, then a plain string
            default: break;
        }
    }
    if ((c == 'u' || c == 'U') && next == '&' && i + 2 < n && (s[i + 2] == '\'' || s[i + 2] == '"')) {
        const bool string = s[i + 2] == '\'';
        const size_t end = string ? string_end(s, i + 2, Flavour::Unicode) : name_end(s, i + 2);
        return make(string ? TokenKind::String : TokenKind::Name, i, end == npos ? npos : with_uescape(s, end), n);
    }
    if (is_ident_start(c)) {
        size_t end = i + 1;
        while (end < n && is_ident_byte(s[end])) ++end;
        return Token{TokenKind::Word, i, end};
    }
    if (is_digit(c) || (c == '.' && is_digit(next))) return Token{TokenKind::Number, i, number_end(s, i)};
    if (c == '$') {
        // $1 and $name are parameters; $$ and $tag$ open a string that ends at the same tag.
        size_t tag = i + 1;
        if (is_digit(next)) {
            while (tag < n && is_digit(s[tag])) ++tag;
            return Token{TokenKind::Parameter, i, tag};
        }
        if (is_ident_start(next))
            while (tag < n && is_tag_byte(s[tag])) ++tag;
        if (tag < n && s[tag] == '$') {
            const std::string_view delimiter = s.substr(i, tag - i + 1);
            const size_t close = s.find(delimiter, tag + 1);
            return make(TokenKind::String, i, close == npos ? npos : close + delimiter.size(), n);
        }
        return Token{tag > i + 1 ? TokenKind::Parameter : TokenKind::Symbol, i, tag};
    }
    if (c == '?' && is_digit(next)) {
        size_t end = i + 1;
        while (end < n && is_digit(s[end])) ++end;
        return Token{TokenKind::Parameter, i, end};
    }
    return Token{TokenKind::Symbol, i, i + 1};
}

bool Lexer::next(Token& token) {
    if (!peek(token)) {
        at_ = sql_.size();
        return false;
    }
    at_ = token.end;
    return true;
}

bool Lexer::peek(Token& token) const {
    const size_t i = skip_space_and_comments(at_);
    if (i >= sql_.size()) return false;
    token = read_at(i);
    return true;
}

namespace {

// Appends the text of one E'…' piece, or false for an escape DuckDB refuses.
bool decode_escaped(std::string_view piece, std::string& out) {
    for (size_t i = 0; i < piece.size(); ++i) {
        if (piece[i] == '\'') {
            out += '\'';  // '' inside
            ++i;
            continue;
        }
        if (piece[i] != '\\' || i + 1 >= piece.size()) {
            out += piece[i];
            continue;
        }
        const char e = piece[++i];
        if (e == 'u' || e == 'U') return false;  // DuckDB 1.4: "unicode_to_utf8 NOT IMPLEMENTED"
        unsigned value = 0;
        size_t digits = 0;
        if (e >= '0' && e <= '7') {
            while (digits < 3 && i < piece.size() && piece[i] >= '0' && piece[i] <= '7')
                value = value * 8 + static_cast<unsigned>(piece[i++] - '0'), ++digits;
        } else if (e == 'x' && i + 1 < piece.size() && std::isxdigit(static_cast<unsigned char>(piece[i + 1]))) {
            ++i;
            while (digits < 2 && i < piece.size() && std::isxdigit(static_cast<unsigned char>(piece[i]))) {
                const char h = piece[i++];
                value = value * 16 + static_cast<unsigned>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
                ++digits;
            }
        }
        if (digits) {
            --i;
            const unsigned char byte = static_cast<unsigned char>(value);
            if (byte == 0 || byte >= 0x80) return false;  // DuckDB refuses what such an escape makes
            out += static_cast<char>(byte);
            continue;
        }
        switch (e) {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            default: out += e;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> literal_text(std::string_view sql, const Token& token) {
    if (!token.terminated || token.end <= token.begin + 1) return std::nullopt;
    const std::string_view text = token.text(sql);
    if (token.kind == TokenKind::Name) {
        if (text[0] == '`') return std::string(text.substr(1, text.size() - 2));
        if (text[0] != '"') return std::nullopt;  // U&"…"
        std::string out;
        for (size_t i = 1; i + 1 < text.size(); ++i) {
            out += text[i];
            if (text[i] == '"') ++i;
        }
        return out;
    }
    if (token.kind != TokenKind::String) return std::nullopt;
    if (text[0] == '$') {
        const size_t tag = text.find('$', 1) + 1;
        return std::string(text.substr(tag, text.size() - 2 * tag));
    }
    const Flavour flavour = flavour_of(text);
    if (flavour == Flavour::Unicode) return std::nullopt;
    std::string out;
    if (flavour == Flavour::Bits) out += static_cast<char>(text[0] | 0x20);
    size_t quote = text.find('\'');
    while (quote != npos) {
        const size_t end = piece_end(text, quote, flavour);
        const std::string_view piece = text.substr(quote + 1, end - quote - 2);
        if (flavour == Flavour::Escaped) {
            if (!decode_escaped(piece, out)) return std::nullopt;
        } else {
            for (size_t i = 0; i < piece.size(); ++i) {
                out += piece[i];
                if (piece[i] == '\'') ++i;
            }
        }
        quote = continued_piece(text, end);
    }
    return out;
}

std::vector<std::string_view> code_words(std::string_view sql, Backticks backticks) {
    std::vector<std::string_view> words;
    Lexer lexer(sql, 0, backticks);
    for (Token token; lexer.next(token);)
        if (token.kind == TokenKind::Word) words.push_back(token.text(sql));
    return words;
}

std::vector<std::string_view> split_statements(std::string_view sql, Backticks backticks) {
    std::vector<std::string_view> statements;
    Lexer lexer(sql, 0, backticks);
    size_t start = 0;
    bool has_code = false;
    for (Token token; lexer.next(token);) {
        if (token.kind == TokenKind::Symbol && sql[token.begin] == ';') {
            if (has_code) statements.push_back(sql.substr(start, token.begin - start));
            start = token.end;
            has_code = false;
        } else {
            has_code = true;
        }
    }
    if (has_code) statements.push_back(sql.substr(start));
    return statements;
}

}  // namespace varnoth::sql
