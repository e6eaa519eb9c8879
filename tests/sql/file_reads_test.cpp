#include "sql/file_reads.hpp"

#include "common/error.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace varnoth::sql {
namespace {

// One entry per read: function(paths){options}, "!" and what stands there for a path that is not
// a literal; "" names a table a FROM may read as a file. Tables that are no file appear too: the
// engine decides what a name is.
std::string describe(const std::vector<FileRead>& reads) {
    std::string out;
    for (const FileRead& read : reads) {
        if (!out.empty()) out += " ";
        out += read.function + "(";
        for (size_t i = 0; i < read.paths.size(); ++i) out += (i ? "," : "") + read.paths[i];
        if (!read.not_literal.empty()) out += "!" + read.not_literal;
        out += ")";
        if (!read.options.empty()) {
            out += "{";
            bool first = true;
            for (const auto& [name, value] : read.options) {
                out += (first ? "" : ",") + name + "=" + (value ? *value : "?");
                first = false;
            }
            out += "}";
        }
    }
    return out;
}

TEST(FileReads, NamesEveryReadingCallAndQuotedFileName) {
    struct Case {
        const char* sql;
        const char* reads;
    };
    const Case cases[] = {
        {"SELECT * FROM read_json('/d/a.json')", "read_json(/d/a.json)"},
        {"FROM '/d/a.parquet'", "(/d/a.parquet)"},
        {"SELECT * FROM \"/d/a.jsonl\" AS t", "(/d/a.jsonl)"},
        {"SELECT * FROM READ_JSON('/d/a.json', maximum_depth = 3, format := 'auto')",
         "read_json(/d/a.json){format=auto,maximum_depth=3}"},
        {"SELECT * FROM read_json('/d/a.json', maximum_depth = -1)", "read_json(/d/a.json){maximum_depth=-1}"},
        {"SELECT * FROM read_csv(['/d/1.csv', '/d/2.csv'], delim = '|')", "read_csv(/d/1.csv,/d/2.csv){delim=|}"},
        {"SELECT * FROM main.read_parquet('/d/*.parquet')", "read_parquet(/d/*.parquet)"},
        // Wherever a read sits: a subquery in an expression, a CTE, a set operation, DESCRIBE.
        {"SELECT 1 WHERE EXISTS (SELECT * FROM read_ndjson('/d/e.json'))", "read_ndjson(/d/e.json)"},
        {"WITH c AS (SELECT * FROM parquet_scan('/d/c.parquet')) SELECT * FROM c", "(c) parquet_scan(/d/c.parquet)"},
        {"SELECT * FROM plain UNION ALL SELECT * FROM '/d/u.csv'", "(/d/u.csv) (plain)"},
        {"DESCRIBE '/d/x.json'", "(/d/x.json)"},
        {"SUMMARIZE SELECT * FROM read_json_objects('/d/y.json')", "read_json_objects(/d/y.json)"},
        // The SQL handed to query() is read too, and query_table names tables.
        {"SELECT * FROM query('SELECT * FROM read_json(''/d/q.json'')')", "read_json(/d/q.json)"},
        {"SELECT * FROM query_table('/d/t.json')", "(/d/t.json)"},
        // Planning SQL binds it, which reads its files as running it would.
        {"SELECT json_serialize_plan('SELECT * FROM read_json(''/d/p.json'')')", "read_json(/d/p.json)"},
        {"SELECT json_serialize_plan(s) FROM t", "(t) json_serialize_plan(!a column)"},
        // Paths that are not literals.
        {"SELECT * FROM read_json('/d/' || 'a.json')", "read_json(!an expression)"},
        {"SELECT * FROM (VALUES ('/d/a.json')) v(p), read_json(v.p)", "read_json(!a column)"},
        {"SELECT * FROM read_parquet(['/d/a.parquet', lower('/d/B.parquet')])",
         "read_parquet(!a list that is not all text literals)"},
        {"SELECT * FROM read_json((SELECT '/d/a.json'))", "read_json(!a subquery)"},
        {"SELECT * FROM read_json('/d/a.json', maximum_depth = 1 + 1)", "read_json(/d/a.json){maximum_depth=?}"},
        {"SELECT * FROM query('SELECT * FROM ' || 't')", "query(!an expression)"},
        {"SELECT * FROM json_execute_serialized_sql('{}')", "json_execute_serialized_sql(!a serialized query)"},
        {"SELECT * FROM histogram('/d/h.json?', a)", "(/d/h.json?)"},
        {"SELECT * FROM histogram_values(source := '/d/h.csv', col_name := a)", "(/d/h.csv){col_name=?,source=/d/h.csv}"},
        // Statements DuckDB does not serialise are read token by token.
        {"EXPLAIN SELECT * FROM read_json('/d/a.json')", "read_json(/d/a.json)"},
        {"EXPLAIN SELECT * FROM read_json(lower('/d/a.json'))",
         "read_json(!what the statement's text does not show as a literal) (/d/a.json)"},
        {"COPY (FROM '/d/a.json') TO '/d/out.csv'", "(/d/a.json) (/d/out.csv)"},
        {"PRAGMA table_info('/d/a.json')", "(/d/a.json)"},
        {"EXPLAIN SELECT * FROM read_csv(['/d/1.csv', '/d/2.csv'])", "read_csv(/d/1.csv,/d/2.csv)"},
        {"EXPLAIN SELECT * FROM json_execute_serialized_sql('{}')",
         "json_execute_serialized_sql(!a serialized query) ({})"},
        {"PRAGMA json_execute_serialized_sql = '{}'", "json_execute_serialized_sql(!a serialized query) ({})"},
        {"EXPLAIN SELECT * FROM query('SELECT 1')", "query(!SQL text in a statement of this kind)"},
        {"EXPLAIN SELECT json_serialize_plan('SELECT 1')", "json_serialize_plan(!SQL text in a statement of this kind)"},
        // A function's name may be quoted, and its schema's.
        {"EXPLAIN SELECT * FROM \"READ_JSON\"('/d/a.json')", "read_json(/d/a.json)"},
        {"EXPLAIN SELECT * FROM \"main\".\"read_json\"('/d/a.json')", "(main) read_json(/d/a.json)"},
        // The tokens are read as DuckDB reads them: an escaped quote, a name holding $$, a string
        // continued on the next line hide nothing, and the string is the pieces joined.
        {"CREATE TABLE t AS SELECT E'\\'' AS q, * FROM read_json('/d/a.json')", "(') read_json(/d/a.json)"},
        {"CREATE TABLE t AS SELECT a$$b$, * FROM read_json('/d/a.json') -- $b$", "read_json(/d/a.json)"},
        {"CREATE TABLE t AS SELECT * FROM '/d/a'\n'.json'", "(/d/a.json)"},
        {"CREATE TABLE t AS SELECT * FROM read_json($$/d/a.json$$)", "read_json(/d/a.json)"},
        // COPY ... FROM is read by its FORMAT, or by its path.
        {"COPY t FROM '/d/a.csv' (FORMAT json)", "copy(/d/a.csv){format=json} (/d/a.csv)"},
        {"COPY t FROM '/d/a.csv' WITH (FORMAT 'parquet', DELIMITER '|')",
         "copy(/d/a.csv){delim=|,format=parquet} (/d/a.csv) (parquet) (|)"},
        {"COPY t FROM '/d/a.csv' (DELIMITER '\\t', SKIP 40000, SAMPLE_SIZE -1)",
         "copy(/d/a.csv){delim=\\t,sample_size=-1,skip=40000} (/d/a.csv) (\\t)"},
        {"COPY t FROM '/d/a.csv' (COMPRESSION gzip, COMMENT '#', BUFFER_SIZE 700000000, MAX_LINE_SIZE 10000000)",
         "copy(/d/a.csv){buffer_size=700000000,comment=#,compression=gzip,max_line_size=10000000} (/d/a.csv) (#)"},
        {"COPY t FROM ('/d/' || 'a.json')", "copy(!an expression) (/d/) (a.json)"},
        {"COPY t FROM '/d/a.json' (FORMAT lower('JSON'))", "copy(/d/a.json){format=?} (/d/a.json) (JSON)"},
        {"COPY (SELECT * FROM t) TO '/d/out.json' (FORMAT json)", "(/d/out.json)"},
        // Names nothing a file read would: plain tables and functions.
        {"SELECT upper('/d/a.json') FROM range(3)", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(name_file_reads(c.sql)), c.reads) << c.sql;
}

// The trees' road reads only trees; each road refuses what it cannot read.
TEST(FileReads, RefusesWhatItCannotRead) {
    const ParsedSql trees = parse_sql_as_written("SELECT * FROM query('SELECT * FROM read_json(''/d/q.json'')')");
    EXPECT_EQ(describe(file_reads_in_trees(trees)), "read_json(/d/q.json)");
    struct Case {
        const char* sql;
        const char* refusal;
    };
    const Case scripts[] = {
        {"SELEC * FROM read_json('/d/a.json')", "Parser Error: syntax error at or near \"SELEC\""},
        {"IMPORT DATABASE '/d'", "IMPORT DATABASE is not run here"},
        {"PRAGMA import_database('/d')", "import_database is not run here"},
        {"SELECT * FROM query('SELEC 1')", "Parser Error"},
    };
    for (const Case& c : scripts) {
        try {
            name_file_reads(c.sql);
            ADD_FAILURE() << c.sql << " was named";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << c.sql << ": " << e.what();
        }
    }
    for (const char* handed :
         {"SELECT * FROM query('EXPLAIN SELECT 1')", "SELECT json_serialize_plan('COPY t FROM ''/d/a''')"}) {
        try {
            file_reads_in_trees(parse_sql_as_written(handed));
            ADD_FAILURE() << handed << " was named";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("is given SQL that cannot be read before it runs"), std::string::npos)
                << handed << ": " << e.what();
        }
    }
}

TEST(FileReads, NamesTheFunctionsAStatementCalls) {
    const std::vector<std::string_view> watched = {"json_structure", "json_tree"};
    struct Case {
        const char* sql;
        std::vector<std::string> called;
    };
    const Case cases[] = {
        {"SELECT JSON_STRUCTURE(j) FROM t", {"json_structure"}},
        {"SELECT * FROM t, json_tree(t.j) WHERE EXISTS (SELECT json_structure(1))", {"json_tree", "json_structure"}},
        {"SELECT json_group_structure(j), json_structure FROM t", {}},
        {"EXPLAIN SELECT json_tree (x) FROM t", {"json_tree"}},
        {"EXPLAIN SELECT \"JSON_TREE\"(x) FROM t", {"json_tree"}},
        // SQL handed to query() runs too.
        {"SELECT * FROM query('SELECT json_structure(1)')", {"json_structure"}},
        {"CREATE TABLE t AS SELECT E'\\'' AS q, json_tree(x) FROM t", {"json_tree"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> called = functions_called(c.sql, watched);
        std::sort(called.begin(), called.end());
        std::vector<std::string> expected = c.called;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(called, expected) << c.sql;
    }
}

// Arguments written as text literals are given, by the parse and by the tokens alike.
TEST(FileReads, GivesTheLiteralArgumentsOfTheCallsItNames) {
    const std::vector<std::string_view> watched = {"from_json"};
    struct Case {
        const char* sql;
        const char* arguments;  // each call's arguments, "?" for one that is not a text literal
    };
    const Case cases[] = {
        {"SELECT from_json(j, '{\"a\": \"INTEGER\"}') FROM t", "(?,{\"a\": \"INTEGER\"})"},
        {"SELECT from_json(j, repeat('[', 3) || '\"INTEGER\"') FROM t", "(?,?)"},
        {"EXPLAIN SELECT from_json(coalesce(j, '{}'), '[\"INTEGER\"]') FROM t", "(?,[\"INTEGER\"])"},
        {"EXPLAIN SELECT from_json(j, '[' || '\"INTEGER\"]'), from_json('1', '\"x\"') FROM t", "(?,?) (1,\"x\")"},
    };
    for (const Case& c : cases) {
        std::string described;
        for (const CallArguments& call : function_calls(c.sql, watched)) {
            described += described.empty() ? "(" : " (";
            for (size_t i = 0; i < call.arguments.size(); ++i)
                described += (i ? "," : "") + call.arguments[i].value_or("?");
            described += ")";
        }
        EXPECT_EQ(described, c.arguments) << c.sql;
    }
}

}  // namespace
}  // namespace varnoth::sql
