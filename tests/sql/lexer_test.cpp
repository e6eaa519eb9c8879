/*
 * Checks the lexer against DuckDB's own parser, so that both agree on where strings start and end
 * and what they hold. Accepted texts are parsed and their strings compared with the lexer's
 * tokens, while refused ones must give a single token without a literal value. The last test
 * covers code_words and split_statements, whose results depend on the same reading of quotes,
 * comments and dollar strings.
 */
#include "sql/lexer.hpp"
#include "sql/parser.hpp"
#include "support/parsed_strings.hpp"

#include <gtest/gtest.h>


namespace varnoth::sql {
namespace {

// Texts DuckDB accepts, written the ways its scanner reads differently from a plain one: each
// string DuckDB sees must be a String token starting where DuckDB's starts, with DuckDB's text.
TEST(Lexer, ReadsEveryStringAsDuckDbDoes) {
    // The closing 'after' in many rows is a probe: a lexer that ended an earlier literal too soon
    // or too late would miss it or place it wrongly.
    const char* texts[] = {
        "SELECT E'\\'' AS q, 1 AS \"x'`y`\", 'after'",
        "SELECT e'a\\\\' AS b, 'after'",
        "SELECT E'\\x41\\101\\n\\q\\'' AS c, 'after'",
        "SELECT 'a'\n'b' AS c, 'after'",
        "SELECT 'a'  -- a comment\n  'b' AS c, 'after'",
        "SELECT 'a'\n-- x\n-- y\n 'b' AS c, 'after'",
        "SELECT E'a\\''\n'b\\'' AS c, 'after'",
        "SELECT 'it''s', 'a' /* 'no' /* 'nested' */ 'no' */ AS \"b\", 'after'",
        "SELECT $$x'y$$ AS a, $t$ $$ 'no' $t$ AS b, 'after'",
        "SELECT $a$b$a$ AS z, 'after'",
        "SELECT a$$b$ FROM (SELECT 1 AS \"a$$b$\") WHERE 'q' = 'q'",
        "SELECT x'41'\n'42' AS c, b'01' AS d, 'after'",
        "SELECT 1.e5 AS a, .5 AS b, 1_000 AS c, 1E5 AS d, 'after'",
        "SELECT $1 a$x$, ?2 AS b, 'after'",
        "SELECT $name AS c, 'after'",
        "SELECT 'a' AS 'alias', 'after'",
        "SELECT 1 FROM (SELECT 1) t WHERE 'x' = 'x' -- 'no'\n AND 'y' = 'y'",
        "SELECT '\u00e9t\u00e9' AS \u00e9, 'after'",
        "SELECT -'a', - E'\\'', +'b', 'after'",
        "SELECT true, FALSE AS f, 't', 'after'",  // DuckDB parses TRUE and FALSE as 't' and 'f' cast
    };
    for (const char* text : texts) {
        const ParsedSql parsed = parse_sql_as_written(text);
        ASSERT_TRUE(parsed.ok() && parsed.ast) << text << ": " << parsed.syntax_error.value_or("no tree");
        // A text in which DuckDB saw no string would leave nothing to compare, so that counts as a
        // failure as well.
        EXPECT_FALSE(testing::parsed_strings(parsed).empty()) << text;
        EXPECT_EQ(testing::misread_string(text, parsed), "") << text;
    }
}

TEST(Lexer, LeavesUnreadWhatDuckDbRefuses) {
    const char* refused[] = {"U&'d\\0061ta'", "U&\"a\"", "E'\\u0041'", "E'\\xff'", "E'\\0'", "'open"};
    for (const char* text : refused) {
        // Confirms first that DuckDB does refuse the literal. SELECT is added for the parser only;
        // the lexer below gets the bare text.
        ASSERT_FALSE(parse_sql_as_written(std::string("SELECT ") + text).ok()) << text;
        Lexer lexer(text);
        Token token;
        ASSERT_TRUE(lexer.next(token)) << text;
        EXPECT_NE(token.kind, TokenKind::Word) << text;
        EXPECT_FALSE(literal_text(text, token)) << text;
        // The text must be used up by one token: U&'d\0061ta' may not fall apart into a word U, an
        // operator and an ordinary string.
        EXPECT_FALSE(lexer.next(token)) << text << ": one token";
    }
}

TEST(Lexer, CodeWordsSkipLiteralsNamesAndComments) {
    // With Backticks::Quote `delete` is a name and is skipped, as is the parameter $1, while a$$b$
    // counts as one word.
    EXPECT_EQ(code_words("SELECT last_update, \"drop\", `delete` FROM t -- update\nWHERE x = 'insert ''me''' /* alter */ "
                         "AND y = $$create$$ AND z = $1 AND übersicht_2 AND E'\\' drop' = a$$b$",
                         Backticks::Quote),
              (std::vector<std::string_view>{"SELECT", "last_update", "FROM", "t", "WHERE", "x", "AND", "y", "AND", "z",
                                             "AND", "übersicht_2", "AND", "a$$b$"}));
    // DuckDB reads a backtick as an operator: what it brackets is code.
    EXPECT_EQ(code_words("SELECT `drop`"), (std::vector<std::string_view>{"SELECT", "drop"}));
    // Semicolons inside strings do not split, even in a string continued on the next line. The
    // space before the second SELECT is kept, and a tail holding only a comment yields no
    // statement.
    EXPECT_EQ(split_statements("SELECT E'\\';'; SELECT 'a'\n';'; -- ;\n"),
              (std::vector<std::string_view>{"SELECT E'\\';'", " SELECT 'a'\n';'"}));
}

}  // namespace
}  // namespace varnoth::sql
