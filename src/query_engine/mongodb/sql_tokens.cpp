/*
 * Turns SQL text into a flat list of tokens in one left-to-right pass. A loop drops white space
 * and comments, then reads one token from the current position, choosing its kind from the first
 * character and a short look ahead. The scanning functions share that position and leave it just
 * past what they consumed, so the loop moves forward with every token. Any failure throws
 * InvalidInput with a byte offset turned into a line and column. The tokens own their text, so
 * they may outlive the SQL they were read from.
 */
#include "query_engine/mongodb/sql_tokens.hpp"

#include "common/error.hpp"

namespace varnoth::mongo_sql {

namespace {

bool is_name_start(char c) {
    // Bytes from 0x80 up count as letters, which keeps a UTF-8 name in one piece. The cast is
    // needed because char may be signed, and such bytes would then compare as negative.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool is_name_part(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '$'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Lexer {
public:
    explicit Lexer(std::string_view sql) : sql_(sql) {}

    std::vector<Token> run() {
        std::vector<Token> tokens;
        for (;;) {
            skip_space_and_comments();
            if (pos_ >= sql_.size()) break;
            tokens.push_back(next());
        }
        // The End token's offset is the length of the text, so an error about missing input points
        // just past the last character.
        tokens.push_back(Token{TokenKind::End, "", sql_.size()});
        return tokens;
    }

private:
    // Being noreturn lets next() end in a call to it without returning a token.
    [[noreturn]] void fail(size_t at, std::string_view what) const { throw InvalidInput(parse_error(sql_, at, what)); }

    // Gives NUL past the end, so look-ahead needs no bounds check of its own; none of the
    // characters compared with it is NUL.
    char peek(size_t ahead = 0) const { return pos_ + ahead < sql_.size() ? sql_[pos_ + ahead] : '\0'; }

    void skip_space_and_comments() {
        while (pos_ < sql_.size()) {
            char c = sql_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (c == '-' && peek(1) == '-') {
                while (pos_ < sql_.size() && sql_[pos_] != '\n') ++pos_;
            } else if (c == '/' && peek(1) == '*') {
                size_t start = pos_;
                int depth = 0;
                do {
                    // A pair needs two characters, so with fewer left the comment cannot close.
                    // The error points at the outermost opener, not at the end of the text.
                    if (pos_ + 1 >= sql_.size()) fail(start, "unterminated comment");
                    if (sql_[pos_] == '/' && sql_[pos_ + 1] == '*') {
                        ++depth;
                        pos_ += 2;
                    } else if (sql_[pos_] == '*' && sql_[pos_ + 1] == '/') {
                        --depth;
                        pos_ += 2;
                    } else {
                        ++pos_;
                    }
                } while (depth > 0);
            } else {
                break;
            }
        }
    }

    // Text between `quote`s starting at pos_ (on the opening quote); a doubled quote is one.
    std::string quoted(char quote, std::string_view what) {
        size_t start = pos_++;
        std::string text;
        for (;;) {
            if (pos_ >= sql_.size()) fail(start, "unterminated " + std::string(what));
            char c = sql_[pos_++];
            if (c == '\0') fail(pos_ - 1, "NUL character in " + std::string(what));
            if (c == quote) {
                // The quote just read closes the text unless another follows directly. For 'it''s'
                // the second of the pair is skipped and one is appended, giving it's.
                if (peek() != quote) return text;
                ++pos_;
            }
            text += c;
        }
    }

    Token next() {
        size_t start = pos_;
        char c = sql_[pos_];
        auto make = [&](TokenKind kind, std::string text) { return Token{kind, std::move(text), start}; };

        // Quoted forms come before names and symbols; the token's offset is that of the opening
        // quote, while its text has no quotes.
        if (c == '\'') return make(TokenKind::String, quoted('\'', "string literal"));
        if (c == '"') return make(TokenKind::QuotedName, quoted('"', "quoted name"));
        if (c == '`') return make(TokenKind::QuotedName, quoted('`', "quoted name"));
        if (is_name_start(c)) {
            // N'..', X'..', B'..' and E'..' are strings of their own kinds.
            if (peek(1) == '\'' && std::string_view("NnXxBbEe").find(c) != std::string_view::npos) {
                // Steps over the prefix letter, since quoted() expects to stand on the opening
                // quote. The letter is not kept in the text, but the offset still points at it.
                ++pos_;
                return make(TokenKind::OtherString, quoted('\'', "string literal"));
            }
            while (pos_ < sql_.size() && is_name_part(sql_[pos_])) ++pos_;
            return make(TokenKind::Word, std::string(sql_.substr(start, pos_ - start)));
        }
        // A dot starts a number when a digit follows, as in .5; otherwise it falls through to the
        // symbols, as in a.b.
        if (is_digit(c) || (c == '.' && is_digit(peek(1)))) return number();
        if (c == '$') return dollar();
        if (c == '?') {
            ++pos_;
            return make(TokenKind::Placeholder, "?");
        }
        // In "a::int" the character after the first colon is no name start, so this is passed over
        // and the "::" symbol below is found.
        if (c == ':' && is_name_start(peek(1))) {
            ++pos_;
            while (pos_ < sql_.size() && is_name_part(sql_[pos_])) ++pos_;
            return make(TokenKind::Placeholder, std::string(sql_.substr(start, pos_ - start)));
        }
        // Pairs are tried before single characters, or "<=" would come out as "<" and "=". Longer
        // runs are split from the left: "->>" gives "->" and ">".
        for (std::string_view two : {"<>", "!=", "<=", ">=", "||", "::", "=>", "->", "<<", ">>"}) {
            if (sql_.substr(pos_, 2) == two) {
                pos_ += 2;
                return make(TokenKind::Symbol, std::string(two));
            }
        }
        if (std::string_view(",;().*=<>+-/%[]{}&|^~!#@:").find(c) != std::string_view::npos) {
            ++pos_;
            return make(TokenKind::Symbol, std::string(1, c));
        }
        fail(start, "unexpected character '" + std::string(1, c) + "'");
    }

    Token number() {
        size_t start = pos_;
        while (is_digit(peek())) ++pos_;
        if (peek() == '.') {
            ++pos_;
            while (is_digit(peek())) ++pos_;
        }
        // The exponent is taken only when a digit is sure to follow. "2e+7" is one number, while
        // "2e" gives the number 2 and then the word e.
        if ((peek() == 'e' || peek() == 'E') &&
            (is_digit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && is_digit(peek(2))))) {
            // Passes the e and the character after it, which is a sign or the first digit; the
            // loop takes the remaining digits.
            pos_ += 2;
            while (is_digit(peek())) ++pos_;
        }
        return Token{TokenKind::Number, std::string(sql_.substr(start, pos_ - start)), start};
    }

    // $1 (a placeholder) or $$..$$ / $tag$..$tag$ (a dollar-quoted string).
    Token dollar() {
        size_t start = pos_++;
        if (is_digit(peek())) {
            while (is_digit(peek())) ++pos_;
            return Token{TokenKind::Placeholder, std::string(sql_.substr(start, pos_ - start)), start};
        }
        while (pos_ < sql_.size() && is_name_part(sql_[pos_]) && sql_[pos_] != '$') ++pos_;
        // Reached with an empty tag for $$, or after the name in $tag$; without a second dollar
        // sign the first one has no meaning here.
        if (peek() != '$') fail(start, "unexpected character '$'");
        ++pos_;
        // The tag includes both dollar signs and must recur exactly. In "$a$x$a$" the tag is
        // "$a$", the search starts at offset 3 and finds it at 4, so the text is "x" and reading
        // resumes at 7.
        std::string_view tag = sql_.substr(start, pos_ - start);
        size_t close = sql_.find(tag, pos_);
        if (close == std::string_view::npos) fail(start, "unterminated dollar-quoted string");
        Token token{TokenKind::OtherString, std::string(sql_.substr(pos_, close - pos_)), start};
        pos_ = close + tag.size();
        return token;
    }

    std::string_view sql_;
    size_t pos_ = 0;
};

}  // namespace

bool Token::is_keyword(std::string_view keyword) const {
    // A quoted name never matches, so "select" in double quotes stays a name. Equal sizes also
    // keep keyword[i] in range below.
    if (kind != TokenKind::Word || text.size() != keyword.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // Only the token's letters are raised to capitals, so a keyword passed in lower case would
        // not match.
        if (c != keyword[i]) return false;
    }
    return true;
}

std::vector<Token> tokenize(std::string_view sql) { return Lexer(sql).run(); }

std::string parse_error(std::string_view sql, size_t offset, std::string_view what) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset && i < sql.size(); ++i) {
        if (sql[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "SQL parse error: " + std::string(what) + " at line " + std::to_string(line) + ", column " +
           std::to_string(column);
}

}  // namespace varnoth::mongo_sql
