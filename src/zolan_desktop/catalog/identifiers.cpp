/*
 * Checks identifier text, maps layer names to enum values and back, and words the errors for both.
 * The identifier template in the header calls checked_identifier from its constructor, so an
 * instance built from text has passed these checks. The factory functions pair each message with
 * its kind, letting callers branch on the kind instead of the text.
 */
#include "catalog/identifiers.hpp"

#include <array>

#include "common/ascii_case.hpp"
#include "common/unicode_text.hpp"

namespace varnoth::catalog {

PrimitiveError PrimitiveError::empty(std::string_view field) {
    return {Kind::Empty, std::string(field) + " must not be empty"};
}

// The length is in bytes, not characters: a text of 129 bytes gives "DatasetId is 129 bytes (max
// 128)".
PrimitiveError PrimitiveError::too_long(std::string_view field, size_t length) {
    return {Kind::TooLong, std::string(field) + " is " + std::to_string(length) + " bytes (max " +
                               std::to_string(kMaxIdentifierBytes) + ")"};
}

PrimitiveError PrimitiveError::invalid_chars(std::string_view field) {
    return {Kind::InvalidChars, std::string(field) + " contains invalid characters (control chars or NUL)"};
}

PrimitiveError PrimitiveError::invalid_uri(std::string_view text) {
    return {Kind::InvalidUri, "not a valid URI (missing scheme://): " + std::string(text)};
}

PrimitiveError PrimitiveError::invalid_lake_layer(std::string_view text) {
    return {Kind::InvalidLakeLayer,
            "unknown lake layer `" + std::string(text) + "` \u2014 expected raw|bronze|silver|gold|reporting"};
}

PrimitiveError PrimitiveError::invalid_step_ref(std::string_view text) {
    return {Kind::InvalidStepRef, "not a valid StepRef (expected pipe_<pid>::step::<sid>): " + std::string(text)};
}

namespace {

// Control characters are the general category Cc: C0, DEL and C1. Bytes that are not UTF-8
// cannot be shown or compared as text, so they fail the same way.
bool holds_control_char(std::string_view text) {
    // The loop has no increment because decode moves i past each character. Testing code points
    // matters: the bytes C2 85 are the control U+0085, while C3 85 is a letter although it also
    // holds the byte 85.
    for (size_t i = 0; i < text.size();) {
        const auto cp = text::detail::decode(text, i);
        if (!cp || *cp <= 0x1F || (*cp >= 0x7F && *cp <= 0x9F)) return true;
    }
    return false;
}

// Must stay in the order of LakeLayer, since both conversions below cast between index and enum
// value.
constexpr std::array<std::string_view, 5> kLayerNames = {"raw", "bronze", "silver", "gold", "reporting"};

}  // namespace

std::string detail::checked_identifier(std::string_view field, std::string_view text) {
    if (text.empty()) throw PrimitiveError::empty(field);
    if (text.size() > kMaxIdentifierBytes) throw PrimitiveError::too_long(field, text.size());
    if (holds_control_char(text)) throw PrimitiveError::invalid_chars(field);
    return std::string(text);
}

LakeLayer parse_lake_layer(std::string_view text) {
    // " Gold " becomes "gold", which is found at index 3 and returned as LakeLayer::Gold.
    const std::string folded = text::ascii_lower(text::trim(text));
    for (size_t i = 0; i < kLayerNames.size(); ++i)
        if (folded == kLayerNames[i]) return static_cast<LakeLayer>(i);
    throw PrimitiveError::invalid_lake_layer(folded);
}

std::string_view to_string(LakeLayer layer) { return kLayerNames[static_cast<size_t>(layer)]; }

}  // namespace varnoth::catalog
