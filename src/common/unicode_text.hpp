// Text rules for user input and raw bytes: Unicode white-space trimming, character counts
// (scalar values, not bytes), UTF-8 checks and a lossy UTF-8 view of raw bytes such as file paths.
// Header-only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::text {

bool is_valid_utf8(std::string_view s);

// Removes leading and trailing Unicode White_Space (U+0009-000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000-200A, U+2028, U+2029, U+202F, U+205F, U+3000). The input must be valid UTF-8.
std::string_view trim(std::string_view s);

// Whether the text is empty or all White_Space.
bool blank(std::string_view s);

// The value trimmed; nothing when it is missing or blank.
std::optional<std::string> non_blank(const std::optional<std::string>& value);

// Number of Unicode scalar values of valid UTF-8.
size_t char_count(std::string_view s);

// The bytes as UTF-8, each invalid sequence replaced by one U+FFFD (a character cut short is one
// sequence, as Unicode recommends).
std::string lossy_utf8(std::string_view bytes);

// The pieces between runs of Unicode White_Space, empty ones left out. Invalid UTF-8 bytes are not
// white space.
std::vector<std::string_view> split_white_space(std::string_view s);

// The first `count` characters (scalar values, not bytes) of UTF-8 text; all of it when shorter.
std::string first_chars(std::string_view text, size_t count);

// `text` with each occurrence of `from` (not empty) replaced by `to`; the inserted text is not
// searched again.
std::string replace_all(std::string text, std::string_view from, std::string_view to);

// Lower-casing of ASCII and Latin-1 capitals; other characters stay as they are. Enough for the
// identifiers it is used on (provider names, connector ids, modes), whose keywords are ASCII.
std::string to_lower(std::string_view s);

// ---- definitions

namespace detail {

// Decodes one scalar value at s[i]; nullopt for an invalid sequence. Advances i on success.
inline std::optional<char32_t> decode(std::string_view s, size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t len;
    char32_t cp;
    if (b0 < 0x80) { len = 1; cp = b0; }
    else if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; cp = b0 & 0x0F; }
    else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; cp = b0 & 0x07; }
    else return std::nullopt;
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

// The length of the invalid sequence at s[i] that one U+FFFD stands for: the longest prefix of a
// well-formed character there (a character cut short by the end or by a wrong byte), at least 1.
inline size_t invalid_prefix_length(std::string_view s, size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range (Unicode Table 3-7)
    if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; if (b0 == 0xE0) lo = 0xA0; if (b0 == 0xED) hi = 0x9F; }
    else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; if (b0 == 0xF0) lo = 0x90; if (b0 == 0xF4) hi = 0x8F; }
    else return 1;
    size_t k = 1;
    for (; k < len && i + k < s.size(); ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) break;
    }
    return k;
}

inline bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

inline void append_utf8(std::string& out, char32_t cp) {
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

}  // namespace detail

inline bool is_valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();)
        if (!detail::decode(s, i)) return false;
    return true;
}

inline std::string_view trim(std::string_view s) {
    size_t begin = 0, end = 0;
    bool seen = false;
    for (size_t i = 0; i < s.size();) {
        const size_t start = i;
        auto cp = detail::decode(s, i);
        if (!cp) { ++i; cp = 0xFFFD; }  // not white space; keeps invalid input intact
        if (!detail::is_white_space(*cp)) {
            if (!seen) { begin = start; seen = true; }
            end = i;
        }
    }
    return seen ? s.substr(begin, end - begin) : std::string_view();
}

inline bool blank(std::string_view s) { return trim(s).empty(); }

inline std::optional<std::string> non_blank(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::string_view trimmed = trim(*value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

inline size_t char_count(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n)
        if (!detail::decode(s, i)) ++i;
    return n;
}

inline std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t start = i;
        if (detail::decode(bytes, i)) {
            out.append(bytes.substr(start, i - start));
        } else {
            out += "\xEF\xBF\xBD";
            i += detail::invalid_prefix_length(bytes, i);
        }
    }
    return out;
}

inline std::string to_lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const size_t start = i;
        auto cp = detail::decode(s, i);
        if (!cp) { out += s[start]; ++i; continue; }
        char32_t c = *cp;
        if (c >= 'A' && c <= 'Z') c += 32;
        else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) c += 32;  // Latin-1 capitals
        detail::append_utf8(out, c);
    }
    return out;
}

inline std::vector<std::string_view> split_white_space(std::string_view s) {
    std::vector<std::string_view> pieces;
    size_t begin = 0;
    bool in_piece = false;
    for (size_t i = 0; i < s.size();) {
        const size_t start = i;
        auto cp = detail::decode(s, i);
        if (!cp) { ++i; cp = 0xFFFD; }
        if (detail::is_white_space(*cp)) {
            if (in_piece) pieces.push_back(s.substr(begin, start - begin));
            in_piece = false;
        } else if (!in_piece) {
            begin = start;
            in_piece = true;
        }
    }
    if (in_piece) pieces.push_back(s.substr(begin));
    return pieces;
}

// The longest prefix of at most `max_bytes` bytes that does not end inside a UTF-8 character.
inline std::string_view utf8_prefix(std::string_view text, size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

inline std::string first_chars(std::string_view text, size_t count) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
        if (chars++ == count) return std::string(text.substr(0, i));
    }
    return std::string(text);
}

inline std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace varnoth::text
