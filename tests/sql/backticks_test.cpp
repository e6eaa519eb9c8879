#include "sql/backticks.hpp"

#include <gtest/gtest.h>

namespace varnoth::sql {
namespace {

TEST(BacktickRewrite, RewritesOnlyOutsideLiteralsCommentsAndDollarStrings) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"SELECT * FROM `proj.ds.tbl`", "SELECT * FROM \"proj.ds.tbl\""},
        {"SELECT `a\"b` FROM t", "SELECT \"a\"\"b\" FROM t"},
        {"SELECT '`x`' FROM t", "SELECT '`x`' FROM t"},
        {"SELECT 'it''s `x`', `y`", "SELECT 'it''s `x`', \"y\""},
        {"SELECT \"`q`\" FROM `t`", "SELECT \"`q`\" FROM \"t\""},
        {"SELECT 1 -- `c`\nFROM `t`", "SELECT 1 -- `c`\nFROM \"t\""},
        {"SELECT /* `c` /* nested `d` */ `e` */ `f`", "SELECT /* `c` /* nested `d` */ `e` */ \"f\""},
        {"SELECT $$ `x` $$, $tag$ `y` $tag$, `z`", "SELECT $$ `x` $$, $tag$ `y` $tag$, \"z\""},
        {"SELECT $1, `z`", "SELECT $1, \"z\""},
        {"SELECT `unterminated FROM t", "SELECT `unterminated FROM t"},
        {"SELECT 'open string `x`", "SELECT 'open string `x`"},
        {"SELECT `ünï` FROM t", "SELECT \"ünï\" FROM t"},
    };
    for (const auto& c : cases) EXPECT_EQ(rewrite_backtick_identifiers(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace varnoth::sql

#include "sql/lexer.hpp"

namespace varnoth::sql {
namespace {

TEST(Lexer, CodeWordsSkipLiteralsIdentifiersAndComments) {
    std::vector<std::string_view> words =
        code_words("SELECT last_update, \"drop\", `delete` FROM t -- update\nWHERE x = 'insert ''me''' /* alter */ "
                   "AND y = $$create$$ AND z = $1 AND übersicht_2");
    std::vector<std::string_view> expected = {"SELECT", "last_update", "FROM", "t", "WHERE", "x", "AND", "y",
                                              "AND", "z", "1", "AND", "übersicht_2"};
    EXPECT_EQ(words, expected);
}

}  // namespace
}  // namespace varnoth::sql
