/*
 * Checks the hard gate that generated SQL must pass, from pulling fenced blocks out of a reply to
 * a verdict with a code and a hint for the model. The large table drives validate_sql_plan_inner,
 * whose checks have an order that the cases pin: a write keyword is reported before excess length,
 * a second statement or an unreadable schema. The engine target is passed separately from the
 * schema and alone selects the MongoDB rules. The remaining tests cover the helpers, and the
 * reply-level check that runs the gate on one block after another and returns either the blocks or
 * the first error.
 */
#include "nl2sql/sql_validation.hpp"

#include "nl2sql/schema_index.hpp"
#include "nl2sql/sql_blocks.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoth {
namespace {

// The irregular entries are deliberate inputs: a mixed-case column, a table without columns, a
// qualified name with outer spaces and capitals, and a numeric name that must be skipped without
// making the schema unreadable.
const char* const kShop = R"({"engine_kind":"postgresql","tables":[
  {"name":"orders","columns":[{"name":"id"},{"name":"customer_id"},{"name":"amount"},{"name":"Created_At"}]},
  {"name":"customers","columns":[{"name":"id"},{"name":"name"},{"name":"region"}]},
  {"name":"items","columns":[{"name":"order_id"},{"name":"sku"}]},
  {"name":"empty_t","columns":[]},
  {"name":" Sales.Events ","columns":[{"name":"Event_Time"}]},
  {"name":42,"columns":[{"name":"skipped"}]}]})";
// A qualified schema name answers to two spellings, orders and public.orders, but not to a longer
// one such as db.public.orders.
const char* const kPublicOrders = R"({"tables":[{"name":"public.orders","columns":[{"name":"id"}]}]})";
// The engine kind is a longer text containing the name, not the bare word "mongodb".
const char* const kMongo = R"({"engine_kind":"MongoDB Atlas","tables":[
  {"name":"orders","columns":[{"name":"id"}]},{"name":"items","columns":[{"name":"order_id"}]}]})";
// With no table list there are no names to compare, so even malformed text passes for the MongoDB
// target.
const char* const kMongoNoTables = R"({"engine_kind":"mongodb"})";
const char* const kNoTables = R"({"tables":[]})";

// Names are normalised and sorted, and a qualified table is listed twice: " Sales.Events " gives
// both events and sales.events.
const char* const kKnownShop = "Known schema tables include: customers, empty_t, events, items, orders, sales.events";
const char* const kColumnsTail = ". Ensure columns exist in the selected schema tables.";
const char* const kUnreadable =
    "The schema sent with the SQL cannot be read (a JSON object whose tables is an array): its table and column "
    "names cannot be checked.";

struct Case {
    std::string sql;
    const char* schema;
    const char* code;  // nullptr: valid
    std::string hint;  // exact hint when a code is given
};

// Returns text of exactly total bytes. The total must exceed the head by at least five, the size
// of the comment marks and the space; below that the unsigned subtraction would wrap to a huge
// length.
std::string padded(std::string head, size_t total, char fill = ' ') {
    // Pads inside a trailing comment so the text still parses.
    head += " /*";
    // For the 21-byte SELECT and a total of 20000, the head is now 24 bytes, 19974 fill bytes are
    // added, and the closing mark brings it to 20000.
    head.append(total - head.size() - 2, fill);
    head += "*/";
    return head;
}

TEST(SqlValidation, VerdictsCodesAndHints) {
    // Longer than the size limit on purpose: the expected code is unsafe_write_query, which shows
    // that the write check runs before the length check.
    const std::string drop_30k = padded("DROP TABLE orders", 30000, 'x');
    // 20000 bytes is the last accepted length, and one byte more gives query_too_large.
    const std::string exactly_20k = padded("SELECT id FROM orders", 20000, 'x');
    const std::string over_20k = padded("SELECT id FROM orders", 20001, 'x');
    // Column checks report a name only when its table can be determined. A bare unknown column is
    // reported for one table or a self-join, but not for a join of two different tables, where an
    // alias such as o.nope is needed. Columns taken from a CTE or derived table are not checked
    // outside it, while the CTE's own body is. Names in GROUP BY, HAVING, QUALIFY and ORDER BY are
    // passed over, but those in an aggregate's FILTER are checked. A hint lists at most eight
    // names, so a9 is dropped.
    const Case cases[] = {
        // statement shape
        {"  \n ", kShop, "empty_sql", "Generated SQL was empty. Ask the model to return one executable query block."},
        {";", kShop, "sql_parse_error", "SQL parser produced no statements"},
        {"SELECT id FROM orders; SELECT id FROM items", kShop, "sql_parse_error", "Only a single SQL statement is allowed"},
        {"SELECT id FROM orders;", kShop, nullptr, ""},
        {"EXPLAIN SELECT * FROM orders", kShop, "sql_parse_error", "Only read-only SELECT/CTE queries are allowed"},
        {"SHOW TABLES", kShop, "sql_parse_error", "Only read-only SELECT/CTE queries are allowed"},
        {"COPY orders TO '/tmp/x.csv'", kShop, "sql_parse_error", "Only read-only SELECT/CTE queries are allowed"},
        {"SELEC id FROM orders", kShop, "sql_parse_error", "SQL syntax error: syntax error at or near \"SELEC\""},
        {"SELECT TOP 5 * FROM orders", kShop, "sql_parse_error", "SQL syntax error: syntax error at or near \"5\""},
        // write keywords are whole words outside literals; the statement kind decides the rest
        {"SELECT last_update, created_by FROM t", kNoTables, nullptr, ""},
        {"SELECT id FROM orders WHERE note = 'please delete me' -- or update", "{}", nullptr, ""},
        {"select id from orders; delete from orders", kShop, "unsafe_write_query", "Only read-only analytics queries are allowed in this workflow."},
        {"WITH x AS (SELECT 1) INSERT INTO orders SELECT * FROM x", kShop, "unsafe_write_query", "Only read-only analytics queries are allowed in this workflow."},
        {drop_30k, kShop, "unsafe_write_query", "Only read-only analytics queries are allowed in this workflow."},
        {exactly_20k, kShop, nullptr, ""},
        {over_20k, kShop, "query_too_large", "Generated SQL is too large; simplify filters or reduce decomposition depth."},
        // MongoDB subset
        {"SELECT * FROM orders a join items b ON a.id = b.order_id", kMongo, "mongodb_subset_violation", "MongoDB mode supports simple SELECT/WHERE/LIMIT only. Remove JOIN/GROUP BY."},
        {"SELECT id FROM orders group by id", kMongo, "mongodb_subset_violation", "MongoDB mode supports simple SELECT/WHERE/LIMIT only. Remove JOIN/GROUP BY."},
        {"SELECT * FROM orders a\nJOIN items b ON a.id = b.order_id", kMongo, nullptr, ""},
        {"SELECT * FROM bogus", kMongo, "unknown_table_reference", "Unknown table reference(s): bogus. Known schema tables include: items, orders"},
        {"SELECT garbage ((", kMongo, "unknown_table_reference", "SQL syntax error: syntax error at end of input"},
        {"SELECT garbage ((", kMongoNoTables, nullptr, ""},
        // a schema that cannot be read checks no names, so nothing passes as naming known ones
        {"SELECT id FROM orders", "not json", "schema_unreadable", kUnreadable},
        {"SELECT id FROM orders", "", "schema_unreadable", kUnreadable},
        {"SELECT id FROM orders", "[]", "schema_unreadable", kUnreadable},
        {"SELECT id FROM orders", R"({"tables":{"orders":{}}})", "schema_unreadable", kUnreadable},
        {"DELETE FROM orders", "not json", "unsafe_write_query", "Only read-only analytics queries are allowed in this workflow."},
        {"SELECT id FROM orders", R"({"engine_kind":"postgresql"})", nullptr, ""},
        // table references: qualified names with one, two and three parts
        {"SELECT id FROM orders", kPublicOrders, nullptr, ""},
        {"SELECT id FROM public.orders", kPublicOrders, nullptr, ""},
        {"SELECT id FROM \"public\".\"orders\"", kPublicOrders, nullptr, ""},
        {"SELECT id FROM `public.orders`", kPublicOrders, nullptr, ""},
        {"SELECT id FROM db.public.orders", kPublicOrders, "unknown_table_reference", "Unknown table reference(s): db.public.orders. Known schema tables include: orders, public.orders"},
        {"SELECT id FROM public.orders", kShop, "unknown_table_reference", std::string("Unknown table reference(s): public.orders. ") + kKnownShop},
        {"SELECT event_time FROM sales.events", kShop, nullptr, ""},
        {"SELECT o.id FROM orders o JOIN bogus b ON o.id = b.x, other", kShop, "unknown_table_reference", std::string("Unknown table reference(s): bogus, other. ") + kKnownShop},
        // CTE scoping and subqueries
        {"WITH x AS (SELECT id FROM orders) SELECT nope FROM x", kShop, nullptr, ""},
        {"WITH x AS (SELECT nope FROM orders) SELECT * FROM x", kShop, "unknown_column_reference", std::string("Unknown column reference(s): nope") + kColumnsTail},
        {"SELECT * FROM (WITH x AS (SELECT 1 AS a) SELECT a FROM x) d, orders", kShop, nullptr, ""},
        {"SELECT id FROM orders WHERE id IN (SELECT order_id FROM bogus)", kShop, nullptr, ""},
        {"SELECT d.nope FROM (SELECT id FROM orders) d", kShop, nullptr, ""},
        {"SELECT id FROM orders o WHERE EXISTS (SELECT 1 FROM items i WHERE i.order_id = o.id AND i.nope = 1)", kShop, "unknown_column_reference", std::string("Unknown column reference(s): i.nope") + kColumnsTail},
        {"SELECT id FROM orders UNION SELECT nope FROM customers", kShop, "unknown_column_reference", std::string("Unknown column reference(s): nope") + kColumnsTail},
        // columns, aliases, clauses
        {"SELECT nope FROM orders", kShop, "unknown_column_reference", std::string("Unknown column reference(s): nope") + kColumnsTail},
        {"SELECT ID, created_at FROM Orders", kShop, nullptr, ""},
        {"SELECT nope FROM orders o JOIN customers c ON o.customer_id = c.id", kShop, nullptr, ""},
        {"SELECT o.nope, c.name FROM orders o JOIN customers c ON o.customer_id = c.id", kShop, "unknown_column_reference", std::string("Unknown column reference(s): o.nope") + kColumnsTail},
        {"SELECT orders.nope FROM orders o", kShop, "unknown_column_reference", std::string("Unknown column reference(s): orders.nope") + kColumnsTail},
        {"SELECT a.id FROM orders a JOIN orders b ON a.id = b.id WHERE nope = 1", kShop, "unknown_column_reference", std::string("Unknown column reference(s): nope") + kColumnsTail},
        {"SELECT count(*) FROM orders GROUP BY nope HAVING max(nope2) > 1 QUALIFY nope3 = 1 ORDER BY nope4", kShop, nullptr, ""},
        {"SELECT string_agg(id, ',' ORDER BY nope) FROM orders", kShop, nullptr, ""},
        {"SELECT id, row_number() OVER (PARTITION BY nope ORDER BY nope2) FROM orders", kShop, nullptr, ""},
        {"SELECT sum(amount) FILTER (WHERE nope > 0) FROM orders", kShop, "unknown_column_reference", std::string("Unknown column reference(s): nope") + kColumnsTail},
        {"SELECT anything FROM empty_t", kShop, "unknown_column_reference", std::string("Unknown column reference(s): anything") + kColumnsTail},
        {"SELECT a1, a2, a3, a4, a5, a6, a7, a8, a9 FROM orders", kShop, "unknown_column_reference", std::string("Unknown column reference(s): a1, a2, a3, a4, a5, a6, a7, a8") + kColumnsTail},
        {"SELECT `id`, \"amount\" FROM `orders`", kShop, nullptr, ""},
        {"SELECT DATE_TRUNC(created_at, MONTH), date_diff(created_at, created_at, DAY) FROM orders", kShop, nullptr, ""},
        {"SELECT list_transform([1, 2], x -> x + 1) FROM orders", kShop, nullptr, ""},
        {"SELECT * FROM orders o, range(3) r WHERE o.nope = r.range", kShop, "unknown_column_reference", std::string("Unknown column reference(s): o.nope") + kColumnsTail},
        // nothing outside the source's tables
        {"SELECT * FROM read_text('/home/u/.ssh/id_rsa')", kNoTables, "sql_parse_error", "Function read_text is not allowed in generated SQL: queries may read only the tables of the connected source"},
        {"SELECT pg_read_file('/etc/passwd')", kNoTables, "sql_parse_error", "Function pg_read_file is not allowed in generated SQL: queries may read only the tables of the connected source"},
        {"SELECT id FROM orders WHERE id IN (SELECT * FROM read_csv('/etc/passwd'))", kShop, "sql_parse_error", "Function read_csv is not allowed in generated SQL: queries may read only the tables of the connected source"},
        {"SELECT * FROM '/etc/passwd'", kNoTables, "sql_parse_error", "Reading files by path is not allowed in generated SQL: query the tables of the connected source"},
        {"SELECT * FROM unnest([1, 2]) u, range(3)", kNoTables, nullptr, ""},
    };
    // The loop recognises MongoDB cases by comparing schema pointers, not text. That works because
    // a case stores the same constant pointer; a copied schema string would be run against the SQL
    // target.
    for (const auto& c : cases) {
        // The MongoDB cases are checked for a MongoDB engine; the target, not the schema, decides.
        const bool mongo = c.schema == kMongo || c.schema == kMongoNoTables;
        SqlGuardrailResult v = validate_sql_plan_inner(c.sql, c.schema, mongo ? SqlTarget::MongoSubset : SqlTarget::Sql);
        // The padded statements reach 30000 bytes, so failure output shows only their first 120.
        const std::string label = c.sql.substr(0, 120);
        if (!c.code) {
            EXPECT_TRUE(v.valid) << label << " -> " << v.user_hint.value_or("");
            // A valid verdict must be empty as well: a leftover code, hint or retry flag would
            // contradict it.
            EXPECT_FALSE(v.error_code || v.user_hint || v.retryable) << label;
            continue;
        }
        EXPECT_FALSE(v.valid) << label;
        // Each rejection in the table is marked retryable, writes included. Whether another
        // attempt is really made is decided elsewhere: the reasoning loop ends its run on
        // unsafe_write_query.
        EXPECT_TRUE(v.retryable) << label;
        EXPECT_EQ(v.error_code.value_or(""), c.code) << label;
        // A missing hint turns into an empty string here, so it shows up as a mismatch instead of
        // an exception.
        EXPECT_EQ(v.user_hint.value_or(""), c.hint) << label;
    }
}

TEST(SqlValidation, VerdictJsonKeysInOrder) {
    // The text comparison pins the key order, and requires absent values to appear as null instead
    // of being left out.
    EXPECT_EQ(validate_sql_plan("SELECT 1", "{}", SqlTarget::Sql).to_json().dump(),
              R"({"valid":true,"error_code":null,"user_hint":null,"retryable":false})");
    EXPECT_EQ(validate_sql_plan(" ", "{}", SqlTarget::Sql).to_json().dump(),
              R"({"valid":false,"error_code":"empty_sql","user_hint":"Generated SQL was empty. Ask the model to return one executable query block.","retryable":true})");
}

TEST(SqlValidation, ParseAndReadOnlyCheckOnItsOwn) {
    // Here nullopt is success and a string is the reason for refusal, the reverse of what a
    // returned value often means.
    EXPECT_EQ(validate_sql_ast_inner("SELECT 1"), std::nullopt);
    // Called alone, this step has no keyword scan before it, so DELETE is refused by statement
    // kind. That gives the SELECT/CTE message, not the unsafe-write hint of the full check.
    EXPECT_EQ(validate_sql_ast_inner("DELETE FROM t").value_or(""), "Only read-only SELECT/CTE queries are allowed");
    // Text holding nothing but a comment is not blank, yet it parses to zero statements, the same
    // outcome as a lone semicolon.
    EXPECT_EQ(validate_sql_ast_inner("-- nothing").value_or(""), "SQL parser produced no statements");
    EXPECT_EQ(sql_target_for_kind("mongodb"), SqlTarget::MongoSubset);
    EXPECT_EQ(sql_target_for_kind("duckdb"), SqlTarget::Sql);
    // A null pointer means no known source, and the stricter SQL target is the default.
    EXPECT_EQ(sql_target_of(nullptr), SqlTarget::Sql);
}

TEST(SqlValidation, ASchemaNamingMongoDbDoesNotSkipTheChecksForAnSqlEngine) {
    // A stale schema, or another source's: SQL bound for an SQL engine is parsed whatever it says.
    const char* schemas[] = {kMongo, kMongoNoTables, R"({"engine_kind":"Legacy-MongoDB","tables":[]})"};
    // Each statement has to be stopped by a different step: DELETE by the keyword check, read_csv
    // by the function check, COPY by its statement kind, and the quoted path by the rule against
    // reading files.
    for (const char* schema : schemas) {
        EXPECT_EQ(validate_sql_plan_inner("DELETE FROM orders WHERE id = 1", schema, SqlTarget::Sql).error_code,
                  "unsafe_write_query") << schema;
        EXPECT_EQ(validate_sql_plan_inner("SELECT * FROM read_csv('/etc/passwd')", schema, SqlTarget::Sql).error_code,
                  "sql_parse_error") << schema;
        EXPECT_EQ(validate_sql_plan_inner("COPY orders TO '/tmp/x.csv'", schema, SqlTarget::Sql).error_code,
                  "sql_parse_error") << schema;
        auto reply = validate_generated_sql_hard("```sql\nSELECT * FROM '/etc/passwd'\n```", schema, SqlTarget::Sql);
        // The reply check returns a variant: a string is an error message and a vector holds the
        // accepted blocks.
        ASSERT_TRUE(std::holds_alternative<std::string>(reply)) << schema;
    }
}

TEST(SqlValidation, IdentifierNormalization) {
    // Outer spaces go first, then nested quote characters are peeled off: double quotes, backticks
    // and brackets. Lower-casing completes the result.
    EXPECT_EQ(normalize_sql_identifier("  \"`[Orders]`\"  "), "orders");
    // Lower-casing covers accented letters too, so names outside ASCII still match without regard
    // to case.
    EXPECT_EQ(normalize_sql_identifier("'ÉTÉ'"), "été");
    EXPECT_EQ(normalize_sql_identifier("\" x \""), " x ");  // no second trim after the quotes
    EXPECT_EQ(last_segment("sales.orders"), "orders");
    EXPECT_EQ(last_segment("orders"), "orders");
    // A trailing dot leaves an empty last segment instead of falling back to "sales".
    EXPECT_EQ(last_segment("sales."), "");
}

TEST(SqlBlocks, ExtractsFencesFromModelReplies) {
    struct Case {
        const char* reply;
        std::vector<std::string> blocks;
    };
    // The only tag removed is the letters sql, in either case, and what follows them stays:
    // "sqlite" leaves "ite", and "python" stays whole as part of the text. A blank block is
    // dropped, and so is one whose closing fence never arrives, as with c in the last case.
    const Case cases[] = {
        {"Here:\n```sql\nSELECT 1\n```\nand ```SQL SELECT 2;```", {"SELECT 1", "SELECT 2;"}},
        {"```\n  SELECT 3  \n```", {"SELECT 3"}},
        {"```python\nprint(1)\n```", {"python\nprint(1)"}},
        {"```sqlite\nSELECT 4\n```", {"ite\nSELECT 4"}},
        {"```sql\n\n```", {}},
        {"no fences at all", {}},
        {"```sql\nSELECT 5\n", {}},
        {"```sql a``` ```sql b``` ```sql c", {"a", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(extract_sql_blocks(c.reply), c.blocks) << c.reply;
}

TEST(SqlBlocks, ReplyValidationStopsAtTheFirstBadBlock) {
    using Blocks = std::vector<std::string>;
    // Prose without a fence is an error of its own, not an empty list of blocks, so a caller never
    // receives success with nothing to run.
    auto none = validate_generated_sql_hard("just prose", kShop, SqlTarget::Sql);
    EXPECT_EQ(std::get<std::string>(none), "No SQL block was returned. Response must include at least one fenced sql block.");
    auto good = validate_generated_sql_hard("```sql\nSELECT id FROM orders\n```\n```sql\nSELECT sku FROM items\n```", kShop, SqlTarget::Sql);
    EXPECT_EQ(std::get<Blocks>(good), (Blocks{"SELECT id FROM orders", "SELECT sku FROM items"}));
    // Block 1 is fine, block 2 has the unknown column, and block 3 is a DROP. The error names
    // block 2, so checking stops there and the valid first block is not returned.
    auto second = validate_generated_sql_hard("```sql\nSELECT id FROM orders\n```\n```sql\nSELECT nope FROM items\n```\n```sql\nDROP TABLE x\n```", kShop, SqlTarget::Sql);
    EXPECT_EQ(std::get<std::string>(second),
              std::string("SQL block 2 failed validation: Unknown column reference(s): nope") + kColumnsTail);
    // The python tag stays in the extracted text, so the block reaches the SQL parser and fails
    // there.
    auto other_language = validate_generated_sql_hard("```python\nprint(1)\n```", kShop, SqlTarget::Sql);
    // rfind with position 0 tests for a prefix, which leaves the parser's own wording after it
    // free to vary.
    EXPECT_EQ(std::get<std::string>(other_language).rfind("SQL block 1 failed validation: SQL syntax error: ", 0), 0u);
}

}  // namespace
}  // namespace varnoth
