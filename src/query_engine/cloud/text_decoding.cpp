/*
 * Works out how a response body is encoded and returns it as UTF-8 text. decode_body looks for a
 * byte-order mark first and asks charset_of for the Content-Type label when it finds none. A label
 * that iconv_name maps to another encoding goes through convert. Everything else, unknown labels
 * included, is checked as UTF-8 and rebuilt by repair_utf8 when a bad sequence turns up.
 */
#include "query_engine/cloud/text_decoding.hpp"

#include "common/ascii_case.hpp"
#include "common/ascii_space.hpp"

#include <iconv.h>

#include <cerrno>
#include <map>

namespace varnoth::cloud {

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at `i`, 0 when the byte there starts none.
size_t sequence_length(std::string_view bytes, size_t i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // The high bits of the first byte give the length: 0xC3 >> 5 is 0x6, so two bytes. A
    // continuation byte such as 0x82 matches no pattern and gives 0.
    const size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // 0xC0 and 0xC1 could start only overlong forms, and bytes above 0xF4 lie past U+10FFFF. The
    // size test comes before the loop below reads ahead.
    bool valid = length > 0 && i + length <= bytes.size() && !(b == 0xC0 || b == 0xC1 || b > 0xF4);
    for (size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 0x2;
    if (valid && length == 3) {
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        valid = !(b == 0xE0 && b1 < 0xA0) && !(b == 0xED && b1 >= 0xA0);  // overlong, surrogates
    }
    if (valid && length == 4) {
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        // The same for four bytes: below 0x90 after 0xF0 is overlong, from 0x90 after 0xF4 is past
        // U+10FFFF.
        valid = !(b == 0xF0 && b1 < 0x90) && !(b == 0xF4 && b1 >= 0x90);
    }
    return valid ? length : 0;
}

// The offset of the first malformed sequence, or npos.
size_t first_malformed(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = sequence_length(bytes, i);
        if (length == 0) return i;
        i += length;
    }
    return std::string_view::npos;
}

// Copies valid UTF-8 and replaces each malformed sequence with U+FFFD.
std::string repair_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const size_t length = sequence_length(bytes, i);
        if (length > 0) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out += kReplacement;
            // Moves one byte, not the length the first byte announced, so valid text right after
            // it is kept. A body ending in E2 82 therefore gives two replacement characters.
            ++i;
        }
    }
    return out;
}

// The iconv name for a WHATWG label, "" for labels that name no encoding we decode.
std::string iconv_name(const std::string& label) {
    // Keys are lower case because charset_of lower-cases the label before the lookup.
    static const std::map<std::string, std::string> aliases = {
        {"utf-8", "UTF-8"}, {"utf8", "UTF-8"}, {"unicode-1-1-utf-8", "UTF-8"},
        {"utf-16", "UTF-16LE"}, {"utf-16le", "UTF-16LE"}, {"utf-16be", "UTF-16BE"},
        // The WHATWG standard reads all of these as windows-1252.
        {"iso-8859-1", "WINDOWS-1252"}, {"latin1", "WINDOWS-1252"}, {"l1", "WINDOWS-1252"},
        {"ascii", "WINDOWS-1252"}, {"us-ascii", "WINDOWS-1252"}, {"windows-1252", "WINDOWS-1252"},
        {"cp1252", "WINDOWS-1252"}, {"iso8859-1", "WINDOWS-1252"}, {"x-cp1252", "WINDOWS-1252"},
        {"iso-8859-2", "ISO-8859-2"}, {"iso-8859-15", "ISO-8859-15"}, {"windows-1250", "WINDOWS-1250"},
        {"windows-1251", "WINDOWS-1251"}, {"koi8-r", "KOI8-R"}, {"shift_jis", "SHIFT_JIS"},
        {"sjis", "SHIFT_JIS"}, {"euc-jp", "EUC-JP"}, {"euc-kr", "EUC-KR"}, {"gbk", "GBK"},
        {"gb2312", "GBK"}, {"gb18030", "GB18030"}, {"big5", "BIG5"},
    };
    const auto it = aliases.find(label);
    return it == aliases.end() ? "" : it->second;
}

std::string convert(std::string_view bytes, const std::string& from) {
    iconv_t cd = iconv_open("UTF-8", from.c_str());
    // An encoding this iconv does not know falls back to reading the bytes as UTF-8.
    if (cd == reinterpret_cast<iconv_t>(-1)) return repair_utf8(bytes);
    // The step after an error: two bytes keep UTF-16 aligned on its code units.
    const size_t unit = from.rfind("UTF-16", 0) == 0 ? 2 : 1;
    std::string out;
    std::string buffer(4096, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    while (in_left > 0) {
        char* dest = buffer.data();
        size_t dest_left = buffer.size();
        const size_t rc = iconv(cd, &in, &in_left, &dest, &dest_left);
        // Output written before an error is kept, so this comes before the look at rc.
        out.append(buffer.data(), buffer.size() - dest_left);
        if (rc != static_cast<size_t>(-1)) break;
        // The buffer was full: iconv has moved `in` past what it converted, and the next round
        // goes on from there.
        if (errno == E2BIG) continue;
        // Malformed or cut short: one replacement character, then go on after the bad unit.
        out += kReplacement;
        // A UTF-16 body of odd length leaves one byte at the end, less than a unit.
        const size_t skip = std::min(unit, in_left);
        in += skip;
        in_left -= skip;
        // Puts the converter back in its initial state, so nothing from the bad input affects what
        // follows.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

}  // namespace

std::string charset_of(std::string_view content_type) {
    size_t pos = content_type.find(';');
    while (pos != std::string_view::npos) {
        std::string_view param = content_type.substr(pos + 1);
        const size_t next = param.find(';');
        param = param.substr(0, next);
        // Moved on before the `continue`s below, which would otherwise repeat this parameter for
        // ever. `next` counts from the parameter's start: in "a;b;c", pos 1 and next 1 give 3.
        pos = next == std::string_view::npos ? next : pos + 1 + next;
        const size_t eq = param.find('=');
        if (eq == std::string_view::npos) continue;
        if (text::ascii_lower(text::trim_ascii_space(param.substr(0, eq))) != "charset") continue;
        std::string value = text::ascii_lower(text::trim_ascii_space(param.substr(eq + 1)));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // The first charset parameter decides, even when its value is empty.
        return value;
    }
    return "";
}

std::string decode_body(std::string body, std::string_view content_type) {
    const bool utf8_mark = body.starts_with("\xEF\xBB\xBF");
    if (utf8_mark) {
        // The mark outranks the Content-Type, whose charset is not looked at here.
        body.erase(0, 3);
    } else {
        const std::string_view bytes = body;
        if (bytes.starts_with("\xFF\xFE")) return convert(bytes.substr(2), "UTF-16LE");
        if (bytes.starts_with("\xFE\xFF")) return convert(bytes.substr(2), "UTF-16BE");
        const std::string name = iconv_name(charset_of(content_type));
        if (!name.empty() && name != "UTF-8") return convert(bytes, name);
    }
    // Most answers are valid UTF-8 already: the body itself is the text, not a copy of it.
    if (first_malformed(body) == std::string_view::npos) return body;
    return repair_utf8(body);
}

}  // namespace varnoth::cloud
