/*
 * Lower-cases UTF-8 text by way of UTF-16, which ICU's case mapping works on, and returns the
 * input unchanged if an ICU step fails.
 */
#include "sql/text_case.hpp"

#include "common/ascii_case.hpp"

#include <unicode/ustring.h>

#include <vector>

namespace varnoth::sql {

std::string lower_unicode(std::string_view text) {
    bool ascii = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) return text::ascii_lower(text);
    UErrorCode status = U_ZERO_ERROR;
    int32_t utf16_len = 0;
    // UTF-16 never needs more units than UTF-8 has bytes (a 4-byte character takes 2), so this
    // size always fits, terminator included.
    std::vector<UChar> utf16(text.size() + 1);
    u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &utf16_len, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::string(text);
    // Lower-casing can grow a string (İ -> i̇); retry once with the size ICU asks for.
    std::vector<UChar> lowered(utf16_len + 8);
    status = U_ZERO_ERROR;
    // The empty locale name selects ICU's root rules, so the result does not depend on the process
    // locale.
    int32_t lowered_len = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), utf16.data(), utf16_len, "",
                                       &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        lowered.resize(lowered_len);
        // ICU functions return at once when handed a failed status, so the overflow is cleared
        // before the retry.
        status = U_ZERO_ERROR;
        lowered_len = u_strToLower(lowered.data(), lowered_len, utf16.data(), utf16_len, "", &status);
    }
    if (U_FAILURE(status)) return std::string(text);
    // One UTF-16 unit needs at most 3 UTF-8 bytes; a surrogate pair needs 4 for its two units.
    std::string out(static_cast<size_t>(lowered_len) * 3, '\0');
    int32_t out_len = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, lowered.data(), lowered_len, &status);
    if (U_FAILURE(status)) return std::string(text);
    out.resize(out_len);
    return out;
}

}  // namespace varnoth::sql
