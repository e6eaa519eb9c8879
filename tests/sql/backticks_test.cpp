/*
 * Feeds SQL to rewrite_backtick_identifiers and compares the whole output, so the text that must
 * stay as it was is checked together with the names that become double-quoted.
 */
#include "sql/backticks.hpp"

#include <gtest/gtest.h>

namespace varnoth::sql {
namespace {

TEST(BacktickRewrite, RewritesOnlyOutsideLiteralsCommentsAndDollarStrings) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Many rows put a real backtick name after the tricky part, which shows that the scan found
    // the right end of the string or comment. A double quote inside a name is doubled, and a
    // backtick or string that never closes leaves the rest unchanged.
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
        // An escaped quote does not end a string, nor does a line break between two pieces.
        {"SELECT E'\\'' AS q, `a` FROM t", "SELECT E'\\'' AS q, \"a\" FROM t"},
        {"SELECT 'a'\n'`b`', `c`", "SELECT 'a'\n'`b`', \"c\""},
        {"SELECT a$$b$, `c` FROM t", "SELECT a$$b$, \"c\" FROM t"},
    };
    for (const auto& c : cases) EXPECT_EQ(rewrite_backtick_identifiers(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace varnoth::sql

