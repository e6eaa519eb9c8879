/*
 * Walks UTF-8 text one scalar value at a time through decode, on which the public functions are
 * built. decode moves the index only on success, so a caller must step past a bad byte itself or
 * stop; otherwise its loop would not end. Validation stops at the first bad sequence, while the
 * others go on byte by byte: trimming and lower-casing keep inner bad bytes as they are, and the
 * lossy copy replaces them.
 */
#include "identity/unicode_text.hpp"

#include <cstdint>
#include <optional>

namespace varnoth::text {
namespace {

// Decodes one scalar value at s[i]; nullopt for an invalid sequence. Advances i on success.
std::optional<char32_t> decode(std::string_view s, size_t& i) {
    // i must be below s.size(). For the bytes E2 82 AC, the first gives 2, and the two
    // continuation bytes turn that into 0x82 and then 0x20AC, the euro sign.
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t len;
    char32_t cp;
    // C0 and C1 could only start overlong forms, and F5 and above lie past U+10FFFF, so no branch
    // takes them; a stray continuation byte is refused the same way.
    if (b0 < 0x80) { len = 1; cp = b0; }
    else if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; cp = b0 & 0x0F; }
    else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; cp = b0 & 0x07; }
    else return std::nullopt;
    // A sequence cut off by the end of the text is invalid, and this check keeps the loop below
    // within the view.
    if (i + len > s.size()) return std::nullopt;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
    i += len;
    return cp;
}

// Zero-width characters such as U+200B and U+FEFF are not in the set, so trim leaves a byte order
// mark in place.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Expects a scalar value such as decode yields and does no check of its own. U+00E9 becomes 0xC0 |
// 3 and 0x80 | 0x29, the bytes C3 A9.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();)
        if (!decode(s, i)) return false;
    return true;
}

// The result points into the input, which must outlive it. For "  a b " begin becomes 2 and end 5,
// giving "a b"; the inner space stays because end moves on again at b. Text of white space alone
// gives an empty view.
std::string_view trim(std::string_view s) {
    size_t begin = 0, end = 0;
    bool seen = false;
    for (size_t i = 0; i < s.size();) {
        const size_t start = i;
        auto cp = decode(s, i);
        if (!cp) { ++i; cp = 0xFFFD; }  // not white space; keeps invalid input intact
        if (!is_white_space(*cp)) {
            if (!seen) { begin = start; seen = true; }
            end = i;
        }
    }
    return seen ? s.substr(begin, end - begin) : std::string_view();
}

size_t char_count(std::string_view s) {
    size_t n = 0;
    // n also grows for an undecodable byte, which counts as one character.
    for (size_t i = 0; i < s.size(); ++n)
        if (!decode(s, i)) ++i;
    return n;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t start = i;
        if (decode(bytes, i)) {
            out.append(bytes.substr(start, i - start));
        } else {
            // Each undecodable byte gets its own U+FFFD, so a sequence cut short as E2 82 yields
            // two, and the result can outgrow the reserved size.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string to_lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const size_t start = i;
        auto cp = decode(s, i);
        if (!cp) { out += s[start]; ++i; continue; }
        char32_t c = *cp;
        // Adding 32 maps both ranges, as in U+00C9 to U+00E9, and keeps the byte length. U+00D7 is
        // the multiplication sign and would turn into the division sign U+00F7.
        if (c >= 'A' && c <= 'Z') c += 32;
        else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) c += 32;  // Latin-1 capitals
        append_utf8(out, c);
    }
    return out;
}

}  // namespace varnoth::text
