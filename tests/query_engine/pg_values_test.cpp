#include "common/error.hpp"
#include "query_engine/pg_values.hpp"

#include <gtest/gtest.h>

#include <string>

namespace varnoth {
namespace {

constexpr PgOid kInt4Array = 1007;

std::string nested(int depth) { return std::string(depth, '{') + "1" + std::string(depth, '}'); }

TEST(PgArrayText, NestingIsReadToAFixedDepthAndPastItFailsWithItsOwnError) {
    // Six dimensions is what a server keeps to; far more still reads.
    EXPECT_EQ(pg_value_to_json(kInt4Array, nested(6)).dump(), "[[[[[[1]]]]]]");
    EXPECT_EQ(pg_value_to_json(kInt4Array, nested(32)).dump(), std::string(32, '[') + "1" + std::string(32, ']'));
    for (int depth : {33, 100000}) {
        try {
            pg_value_to_json(kInt4Array, nested(depth));
            ADD_FAILURE() << depth << " levels read";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "PostgreSQL array value nests deeper than 32 levels") << depth;
        }
    }
    // A malformed literal is still its text.
    EXPECT_EQ(pg_value_to_json(kInt4Array, "{1,{2}"), Json("{1,{2}"));
}

}  // namespace
}  // namespace varnoth
