/*
 * Decodes JSON on demand from one forward cursor while the caller drives. A begin call pushes an
 * entry on containers_, each next call reads the separator or the closing bracket, and the value
 * in between must be read or skipped before the next call. Only get() moves the cursor, so line
 * and column stay in step with it and an error can name the place. skip_value() passes over
 * unknown parts with these same calls, so skipped text meets the same syntax checks as text that
 * is kept.
 */
#include "common/json_pull_reader.hpp"

#include "common/hex_digit.hpp"
#include "common/unicode_text.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>

namespace varnoth {

void JsonPullReader::fail(std::string_view message) const {
    throw JsonReadError(std::string(message) + " at line " + std::to_string(line_) + " column " +
                        std::to_string(column_));
}

// Reads the offending byte first so that the column names it, counted from 1: in `[1 2]` the `2`
// is reported at column 4. At the end of the text the last position stands.
void JsonPullReader::fail_on_next(std::string_view message) {
    if (!at_end()) get();
    fail(message);
}

// Must not be called at the end: the index is unchecked. A line feed sets the column to 0, so the
// byte after it is column 1.
char JsonPullReader::get() {
    const char c = text_[pos_++];
    if (c == '\n') {
        ++line_;
        column_ = 0;
    } else {
        ++column_;
    }
    return c;
}

void JsonPullReader::skip_white_space() {
    while (!at_end()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
        get();
    }
}

char JsonPullReader::peek_value() {
    skip_white_space();
    return at_end() ? '\0' : text_[pos_];
}

void JsonPullReader::begin_object() {
    if (peek_value() != '{') fail_on_next("expected value");
    get();
    containers_.push_back({'{', true});
}

void JsonPullReader::begin_array() {
    if (peek_value() != '[') fail_on_next("expected value");
    get();
    containers_.push_back({'[', true});
}

// Needs an open container, since back() on an empty vector is undefined. On true the cursor stands
// on a byte that is not white space, which lets next_key() index text_ without asking for the end.
bool JsonPullReader::after_item(char close, std::string_view eof_message, std::string_view expected) {
    Container& top = containers_.back();
    skip_white_space();
    if (at_end()) fail(eof_message);
    // No comma precedes the first item, so `[]` closes here, while in `[1,]` the flag is already
    // clear and the bracket after the comma is refused below.
    if (top.first) {
        top.first = false;
        if (text_[pos_] == close) {
            get();
            // `top` refers to the entry removed here and must not be used afterwards.
            containers_.pop_back();
            return false;
        }
        return true;
    }
    const char c = text_[pos_];
    if (c == close) {
        get();
        containers_.pop_back();
        return false;
    }
    if (c != ',') fail_on_next(expected);
    get();
    skip_white_space();
    if (at_end()) fail(eof_message);
    if (text_[pos_] == close) fail_on_next("trailing comma");
    return true;
}

bool JsonPullReader::next_key(std::string& key) {
    if (!after_item('}', "EOF while parsing an object", "expected `,` or `}`")) return false;
    if (text_[pos_] != '"') fail_on_next("key must be a string");
    key = read_string();
    skip_white_space();
    if (at_end()) fail("EOF while parsing an object");
    if (text_[pos_] != ':') fail_on_next("expected `:`");
    get();
    return true;
}

bool JsonPullReader::next_element() {
    return after_item(']', "EOF while parsing a list", "expected `,` or `]`");
}

// A mismatch is reported with fail(), not fail_on_next(), because get() has already read the wrong
// byte. What follows the word is left to the next call.
void JsonPullReader::expect_literal(std::string_view word) {
    for (char want : word) {
        if (at_end()) fail("EOF while parsing a value");
        if (get() != want) fail("expected ident");
    }
}

std::string JsonPullReader::read_string() {
    get();  // the opening quote
    std::string out;
    auto read_hex4 = [&]() -> char32_t {
        char32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) fail("EOF while parsing a string");
            const int d = text::hex_digit_value(get());
            if (d < 0) fail("invalid escape");
            v = v * 16 + static_cast<char32_t>(d);
        }
        return v;
    };
    for (;;) {
        if (at_end()) fail("EOF while parsing a string");
        const char c = get();
        if (c == '"') break;
        // Without the cast, bytes from 0x80 up would be negative where char is signed and be
        // refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20) fail("control character (\\u0000-\\u001F) found while parsing a string");
        if (c != '\\') {
            out += c;
            continue;
        }
        if (at_end()) fail("EOF while parsing a string");
        switch (get()) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                char32_t cp = read_hex4();
                if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone leading surrogate in hex escape");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (at_end() || text_[pos_] != '\\') fail("unexpected end of hex escape");
                    get();
                    if (at_end() || get() != 'u') fail("unexpected end of hex escape");
                    const char32_t low = read_hex4();
                    if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                text::detail::append_utf8(out, cp);
                break;
            }
            default: fail("invalid escape");
        }
    }
    // Checked on the finished string because raw bytes are copied singly and a character of
    // several bytes is whole only by then. The position reported is therefore just past the
    // closing quote.
    if (!text::is_valid_utf8(out)) fail("invalid unicode code point");
    return out;
}

// Checks the JSON grammar by hand and leaves only the conversion to from_chars. It stops at the
// first byte that cannot continue the number, so in `12]` the bracket is left for next_element().
Json JsonPullReader::read_number() {
    const std::size_t start = pos_;
    auto digits = [&] {
        std::size_t n = 0;
        while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') get(), ++n;
        return n;
    };
    const bool negative = text_[pos_] == '-';
    if (negative) get();
    if (at_end()) fail("EOF while parsing a value");
    if (text_[pos_] == '0') {
        get();
        // A leading zero must stand alone: `0` and `0.5` pass, `01` fails at the `1`.
        if (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') fail_on_next("invalid number");
    } else if (digits() == 0) {
        fail_on_next("invalid number");
    }
    bool is_float = false;
    if (!at_end() && text_[pos_] == '.') {
        is_float = true;
        get();
        if (digits() == 0) fail_on_next("invalid number");
    }
    if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        is_float = true;
        get();
        if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) get();
        if (digits() == 0) fail_on_next("invalid number");
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    // 18446744073709551615 still fits the unsigned type; one more overflows, from_chars reports
    // it, and the text is read again below as a double. Negative integers do the same below the
    // signed 64-bit minimum.
    if (!is_float) {
        if (negative) {
            std::int64_t v = 0;
            if (std::from_chars(first, last, v).ec == std::errc()) return v;
        } else {
            std::uint64_t v = 0;
            if (std::from_chars(first, last, v).ec == std::errc()) return v;
        }
    }
    // Integers beyond 64 bits read as floating point, as in any JSON decoder that keeps numbers.
    double d = 0;
    const auto [end, ec] = std::from_chars(first, last, d);
    // A value too large for a double, such as `1e400`, ends here as an error instead of becoming
    // infinity.
    if (ec != std::errc() || end != last) fail("number out of range");
    return d;
}

Json JsonPullReader::read_scalar() {
    const char c = peek_value();
    // A zero byte in the text looks like the end to peek_value(), so the end is asked for
    // separately.
    if (at_end()) fail("EOF while parsing a value");
    switch (c) {
        // skip_value() opens brackets itself and calls back here for scalars only, so the two
        // never recurse further.
        case '[':
            skip_value();
            return Json::array();
        case '{':
            skip_value();
            return Json::object();
        case '"': return read_string();
        case 'n': expect_literal("null"); return nullptr;
        case 't': expect_literal("true"); return true;
        case 'f': expect_literal("false"); return false;
        default:
            if (c == '-' || (c >= '0' && c <= '9')) return read_number();
            fail_on_next("expected value");
    }
}

void JsonPullReader::skip_value() {
    // A depth count instead of recursion: an unknown value may nest as deep as its writer liked.
    const std::size_t base = containers_.size();
    std::string key;
    // Each round reads one value or opens one container; the inner loop then closes finished
    // containers until one has another item. For `[1,{"a":2}]` the rounds take `[`, `1`, `{` and
    // `2`, after which `}` and `]` are both closed and the size is back at `base`. Containers the
    // caller had open before stay untouched.
    do {
        const char c = peek_value();
        if (c == '{') {
            begin_object();
        } else if (c == '[') {
            begin_array();
        } else {
            read_scalar();
        }
        while (containers_.size() > base) {
            const bool more = containers_.back().kind == '{' ? next_key(key) : next_element();
            if (more) break;
        }
    } while (containers_.size() > base);
}

void JsonPullReader::finish() {
    skip_white_space();
    if (!at_end()) fail_on_next("trailing characters");
}

}  // namespace varnoth
