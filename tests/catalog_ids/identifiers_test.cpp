/*
 * Checks how raw text becomes a typed identifier or a lake layer, and how it is refused.
 * Identifiers are validated when constructed and keep their text byte for byte, while layer names
 * are trimmed and lower-cased before they are matched. Both report failure by throwing
 * PrimitiveError, whose kind is meant for code and whose text is meant for display. The table
 * tests therefore handle acceptance inside the try block and refusal in the catch, and each side
 * first checks that it was the expected outcome.
 */
#include "catalog/identifiers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace varnoth::catalog {
namespace {

using Kind = PrimitiveError::Kind;

struct IdCase {
    const char* label;
    // A std::string, not a C string, so that a case can hold a NUL in its middle.
    std::string text;
    std::optional<Kind> error;  // nullopt: accepted
    // A nullptr means that only the kind of the error is compared.
    const char* message;        // the DatasetId display text when refused
};

TEST(Identifiers, ChecksLengthThenControlCharacters) {
    const std::string three_byte = "\xE2\x82\xAC";  // EURO SIGN
    // Breaks both rules at once, so the error it gets shows that the length is checked first.
    std::string long_with_nul(300, 'a');
    long_with_nul[10] = '\0';
    // The limit counts bytes, not characters: 43 euro signs are 43 * 3 = 129 bytes and one too
    // many. Control characters include the C1 range, so U+0085 is refused while U+00A0, just past
    // that range, is accepted.
    const IdCase cases[] = {
        {"empty", "", Kind::Empty, "DatasetId must not be empty"},
        {"128 bytes pass", std::string(128, 'x'), std::nullopt, ""},
        {"129 bytes", std::string(129, 'x'), Kind::TooLong, "DatasetId is 129 bytes (max 128)"},
        {"43 three-byte chars are 129 bytes", [&] { std::string s; for (int i = 0; i < 43; ++i) s += three_byte; return s; }(),
         Kind::TooLong, "DatasetId is 129 bytes (max 128)"},
        {"too long wins over NUL", long_with_nul, Kind::TooLong, "DatasetId is 300 bytes (max 128)"},
        {"tab", "a\tb", Kind::InvalidChars, "DatasetId contains invalid characters (control chars or NUL)"},
        {"line feed", "a\nb", Kind::InvalidChars, nullptr},
        {"NUL", std::string("a\0b", 3), Kind::InvalidChars, nullptr},
        {"DEL", "a\x7F", Kind::InvalidChars, nullptr},
        {"C1 next line U+0085", "a\xC2\x85", Kind::InvalidChars, nullptr},
        {"invalid UTF-8", "a\xFF", Kind::InvalidChars, nullptr},
        {"no-break space U+00A0", "a\xC2\xA0" "b", std::nullopt, ""},
        {"emoji", "sales \xF0\x9F\x93\x88", std::nullopt, ""},
        {"leading space kept", " sales", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            DatasetId id(c.text);
            EXPECT_FALSE(c.error.has_value());
            EXPECT_EQ(id.str(), c.text);
        } catch (const PrimitiveError& e) {
            // ASSERT stops the test here, since *c.error must not be read when the case expected
            // acceptance.
            ASSERT_TRUE(c.error.has_value()) << e.what();
            EXPECT_EQ(e.kind(), *c.error);
            if (c.message) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
    }
}

TEST(Identifiers, ConnectionIdNamesItsOwnField) {
    try {
        ConnectionId id("");
        FAIL();
    } catch (const PrimitiveError& e) {
        EXPECT_EQ(e.kind(), Kind::Empty);
        EXPECT_STREQ(e.what(), "ConnectionId must not be empty");
    }
    EXPECT_EQ(ConnectionId("warehouse").str(), "warehouse");
}

TEST(LakeLayers, ParseTrimsUnicodeSpaceAndFoldsAsciiOnly) {
    struct Case {
        const char* text;
        std::optional<LakeLayer> layer;
        // The rejected name as the message quotes it, after trimming and folding: " Platinum "
        // becomes "platinum". Full-width letters are not ASCII, so they come back unchanged.
        const char* inside_backquotes;
    } cases[] = {
        {" GOLD\n", LakeLayer::Gold, nullptr},
        {"Gold", LakeLayer::Gold, nullptr},
        {"Reporting", LakeLayer::Reporting, nullptr},
        {"bronze\xC2\xA0", LakeLayer::Bronze, nullptr},              // U+00A0 is white space
        {"bronze\xE2\x80\x8B", std::nullopt, "bronze\xE2\x80\x8B"},  // U+200B is not
        {"\xEF\xBC\xA7\xEF\xBC\xAF\xEF\xBC\xAC\xEF\xBC\xA4", std::nullopt,
         "\xEF\xBC\xA7\xEF\xBC\xAF\xEF\xBC\xAC\xEF\xBC\xA4"},  // full-width GOLD
        {" Platinum ", std::nullopt, "platinum"},
        {"", std::nullopt, ""},
        {"   ", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            const LakeLayer layer = parse_lake_layer(c.text);
            ASSERT_TRUE(c.layer.has_value());
            EXPECT_EQ(layer, *c.layer);
        } catch (const PrimitiveError& e) {
            ASSERT_FALSE(c.layer.has_value()) << e.what();
            EXPECT_EQ(e.kind(), Kind::InvalidLakeLayer);
            EXPECT_EQ(std::string(e.what()), std::string("unknown lake layer `") + c.inside_backquotes +
                                                 "` \u2014 expected raw|bronze|silver|gold|reporting");
        }
    }
}

// The enumerators must stay in this order, because layers are compared with <; each name must also
// parse back to its own layer.
TEST(LakeLayers, OrderedLowestFirstWithLowerCaseNames) {
    const LakeLayer order[] = {LakeLayer::Raw, LakeLayer::Bronze, LakeLayer::Silver, LakeLayer::Gold,
                               LakeLayer::Reporting};
    const char* names[] = {"raw", "bronze", "silver", "gold", "reporting"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(to_string(order[i]), names[i]);
        EXPECT_EQ(parse_lake_layer(names[i]), order[i]);
        if (i > 0) {
            EXPECT_LT(order[i - 1], order[i]);
        }
    }
}

}  // namespace
}  // namespace varnoth::catalog
