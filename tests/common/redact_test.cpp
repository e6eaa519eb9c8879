#include "common/redact.hpp"

#include <gtest/gtest.h>

namespace varnoth {
namespace {

TEST(AnswerExcerpt, CutsAtACharacterAfterTheSecretsAreOut) {
    const std::string long_secret = "sk-" + std::string(40, 'k');
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> secrets;
        size_t max_bytes;
        std::string expected;
    } cases[] = {
        {"fits", "short", {}, 10, "short"},
        {"exactly fits", "0123456789", {}, 10, "0123456789"},
        {"cut", "0123456789ab", {}, 10, "0123456789 … [12 bytes in all]"},
        // "é" is two bytes: a cut inside it goes back before it.
        {"cut inside a character", "012345678é", {}, 10, "012345678 … [11 bytes in all]"},
        // The secret runs across the cut: it goes before the cut, so no first half is left.
        {"secret across the cut", "abcdefgh" + long_secret + "tail", {long_secret}, 12,
         "abcdefgh**** … [20 bytes in all]"},
        {"longest first", "token=" + long_secret, {"sk-", long_secret}, 100, "token=********"},
        {"empty secret", "text", {""}, 100, "text"},
    };
    for (const auto& c : cases) EXPECT_EQ(answer_excerpt(c.text, c.secrets, c.max_bytes), c.expected) << c.name;
}

}  // namespace
}  // namespace varnoth
