// Text files are detected once, at registration; a file changed on disk afterwards must give the
// new data or a clear error at the next query, never rows read with the old layout. Also the row
// limit the page's caps pass down: the first rows of the answer, with the query's own names.
#include "embedded_fixtures.hpp"
#include "query_engine/embedded/file_tables.hpp"
#include "query_engine/embedded/local_file_engine.hpp"
#include "support/error_of.hpp"
#include "support/parquet_by_hand.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

namespace varnoth {
namespace {

using testing::error_of;
using testing::rows_json;
using testing::TempFolder;
using testing::write_text;

struct Rewrite {
    const char* file;
    const char* before;
    const char* after;
    const char* columns_after;  // JSON list
    const char* rows_after;     // JSON rows of SELECT * (ordered as written)
};

TEST(ChangedFiles, AFileRewrittenAfterRegistrationIsReadWithItsNewLayout) {
    const Rewrite cases[] = {
        // a column added
        {"t.csv", "a,b\n1,x\n", "a,b,c\n1,x,2.5\n", R"(["a","b","c"])", R"([[1,"x",2.5]])"},
        // same count and types, names swapped: old names would label the wrong values
        {"t.csv", "name,city\nana,rome\n", "city,name\nrome,ana\n", R"(["city","name"])", R"([["rome","ana"]])"},
        // a text column becomes a number and the delimiter changes
        {"t.tsv", "k\tv\na\tb\n", "k\tv\na\t7\n", R"(["k","v"])", R"([["a",7]])"},
        // JSON: a field renamed, another added
        {"t.json", R"([{"x": 1}])", R"([{"y": "one", "z": 2}])", R"(["y","z"])", R"([["one",2]])"},
        // the same size and names, another type
        {"t.jsonl", "{\"v\": \"ab\"}\n", "{\"v\": 1234}\n", R"(["v"])", R"([[1234]])"},
        // an array of records becomes one record a line: it must not be read as an array still
        {"t.json", R"([{"x": 1}, {"x": 2}])", "{\"x\": 3}\n{\"x\": 4}\n", R"(["x"])", R"([[3],[4]])"},
    };
    for (const Rewrite& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " -> " + c.after);
        TempFolder folder;
        write_text(folder / c.file, c.before);
        LocalFileEngine engine(folder.path());
        ASSERT_EQ(engine.discover_and_load_files().size(), 1u);
        engine.execute_query("SELECT * FROM t");
        write_text(folder / c.file, c.after);
        QueryResult result = engine.execute_query("SELECT * FROM t");
        EXPECT_EQ(Json(result.columns), Json::parse(c.columns_after));
        EXPECT_EQ(rows_json(result), Json::parse(c.rows_after));
        // Once detected again, later queries read it without a change.
        EXPECT_EQ(rows_json(engine.execute_query_limited("SELECT * FROM t", 5)), Json::parse(c.rows_after));
    }
}

// The layout kept from registration reads every file as the detecting reader reads it.
TEST(PinnedLayout, ReadsAsTheDetectingReaderDoes) {
    struct Case {
        const char* file;
        const char* text;
    } cases[] = {
        {"dates.csv", "d,t,n\n31/12/2024,2024-01-02 03:04:05,1.5\n01/02/2023,2023-05-06 07:08:09,-2\n"},
        {"quoted.csv", "a,b\n\"x, y\",\"line\nbreak\"\n\"say \"\"hi\"\"\",\n"},
        {"nulls.csv", "a,b,c\n1,,x\n,2,\n"},
        {"header_only.csv", "a,b\n"},
        {"no_header.csv", "1,2\n3,4\n"},
        {"crlf.tsv", "k\tv\r\na\t1\r\nb\t2\r\n"},
        {"mixed.json", R"([{"a": 1, "b": "x"}, {"a": "two", "c": [1, 2]}, {"b": null, "d": {"e": true}}])"},
        {"spaces.json", R"([{"Field One": 1.5, "Field Two": "t"}])"},
        {"scalars.json", "[1, 2, 3]"},
        {"lines.jsonl", "{\"a\": 1}\n{\"a\": 2, \"b\": \"new\"}\n"},
        {"stamps.json", R"([{"when": "2024-01-02T03:04:05Z"}, {"when": "2024-02-03T04:05:06Z"}])"},
        // arrays of records opening after white space, records a line in a .json file, no record
        {"spaced.json", "\n  [{\"x\": 3},\n {\"x\": 4, \"y\": \"z\"}]\n"},
        {"objects.json", "{\"a\": 1}\n{\"a\": 2, \"b\": [true]}\n"},
        {"empty.json", " [ ] "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempFolder folder;
        write_text(folder / c.file, c.text);
        LocalFileEngine engine(folder.path());
        ASSERT_EQ(engine.discover_and_load_files().size(), 1u);
        const std::filesystem::path path = std::filesystem::canonical(folder / c.file);
        const std::string ext = path.extension().string();
        const std::string reader = ext == ".csv"   ? embedded::csv_reader(path, ',')
                                   : ext == ".tsv" ? embedded::csv_reader(path, '\t')
                                                   : embedded::json_reader(path, ext == ".jsonl");
        embedded::EmbeddedSession bare(embedded::SandboxAccess{{folder.path()}, {}});
        QueryResult expected = bare.execute_query("SELECT * FROM " + reader);
        const std::string table = path.stem().string();
        QueryResult actual = engine.execute_query("SELECT * FROM " + table);
        EXPECT_EQ(Json(actual.columns), Json(expected.columns));
        EXPECT_EQ(rows_json(actual), rows_json(expected));
    }
}

TEST(ChangedFiles, AFileThatNoLongerReadsGivesAClearError) {
    TempFolder folder;
    write_text(folder / "t.json", R"([{"x": 1}])");
    LocalFileEngine engine(folder.path());
    engine.discover_and_load_files();
    write_text(folder / "t.json", "[{\"x\": 1}, {broken");
    std::string error = error_of([&] { engine.execute_query("SELECT * FROM t"); });
    EXPECT_NE(error.find("t.json"), std::string::npos) << error;

    // Repaired, it reads again.
    write_text(folder / "t.json", R"([{"x": 3}])");
    EXPECT_EQ(rows_json(engine.execute_query("SELECT * FROM t")), Json::parse("[[3]]"));

    // Replaced by a link out of the folder, it is refused as the mount refuses one.
    TempFolder outside;
    write_text(outside / "secret.json", R"([{"x": 42}])");
    std::filesystem::remove(folder / "t.json");
    std::filesystem::create_symlink(outside / "secret.json", folder / "t.json");
    error = error_of([&] { engine.execute_query("SELECT * FROM t"); });
    EXPECT_NE(error.find("resolves to \"" + (outside / "secret.json").string() + "\", outside the folder"),
              std::string::npos)
        << error;

    // Removed, the reader says so.
    std::filesystem::remove(folder / "t.json");
    error = error_of([&] { engine.execute_query("SELECT * FROM t"); });
    EXPECT_NE(error.find("t.json"), std::string::npos) << error;
}

// Parquet footers are kept between queries: a file rewritten at once (within the same second),
// capped or not, must be read from its new footer, never with the old one's offsets.
TEST(ChangedFiles, AParquetFileRewrittenAtOnceIsReadFromItsNewFooter) {
    TempFolder folder;
    const std::string path = (folder / "p.parquet").string();
    testing::bare_duckdb("COPY (SELECT i AS a, 'x' || i AS b FROM range(3) t(i)) TO '" + path + "' (FORMAT parquet)");
    LocalFileEngine engine(folder.path());
    engine.discover_and_load_files();
    EXPECT_EQ(engine.execute_query_text("SELECT * FROM p ORDER BY a", 10).rows, R"([0,"x0"],[1,"x1"],[2,"x2"])");
    testing::bare_duckdb("COPY (SELECT i * 10 AS a, 'long text ' || i AS b FROM range(5) t(i)) TO '" + path +
                         "' (FORMAT parquet, ROW_GROUP_SIZE 2)");
    EXPECT_EQ(engine.execute_query_text("SELECT * FROM p ORDER BY a", 10).rows,
              R"([0,"long text 0"],[10,"long text 1"],[20,"long text 2"],[30,"long text 3"],[40,"long text 4"])");
    EXPECT_EQ(rows_json(engine.execute_query("SELECT count(*), max(a) FROM p")), Json::parse("[[5,40]]"));
}

// A Parquet file replaced after the mount is checked again, as at the mount, and read with its
// new columns.
TEST(ChangedFiles, AParquetFileReplacedAfterTheMountIsCheckedAgain) {
    TempFolder folder;
    const std::string path = (folder / "p.parquet").string();
    testing::bare_duckdb("COPY (SELECT 1 AS a) TO '" + path + "' (FORMAT parquet)");
    LocalFileEngine engine(folder.path());
    engine.discover_and_load_files();
    EXPECT_EQ(rows_json(engine.execute_query("SELECT * FROM p")), Json::parse("[[1]]"));

    write_text(folder / "p.parquet", testing::parquet_by_hand::nested_parquet(10000));
    const std::string error = error_of([&] { engine.execute_query("SELECT * FROM p"); });
    EXPECT_NE(error.find("changed since it was loaded and cannot be read again"), std::string::npos) << error;
    EXPECT_NE(error.find("its schema nests 10001 levels deep"), std::string::npos) << error;

    testing::bare_duckdb("COPY (SELECT 'x' AS b, 2.5::DOUBLE AS c) TO '" + path + "' (FORMAT parquet)");
    QueryResult result = engine.execute_query("SELECT * FROM p");
    EXPECT_EQ(Json(result.columns), Json::parse(R"(["b","c"])"));
    EXPECT_EQ(rows_json(result), Json::parse(R"([["x",2.5]])"));
}

// One changed file that cannot be read again refuses its own table alone, with its reason, for
// every query that reads the table's rows, until it is mended; the folder's other tables answer.
TEST(ChangedFiles, AChangedBadFileRefusesItsTableAloneUntilItIsMended) {
    TempFolder folder;
    write_text(folder / "events.json", R"([{"a": 1, "b": "x"}])");
    write_text(folder / "good.csv", "id,name\n1,ann\n2,bob\n");
    LocalFileEngine engine(folder.path());
    ASSERT_EQ(engine.discover_and_load_files().size(), 2u);
    EXPECT_EQ(rows_json(engine.execute_query("SELECT * FROM events")), Json::parse(R"([[1,"x"]])"));

    write_text(folder / "events.json", "[" + std::string(20000, '[') + std::string(20000, ']') + "]");
    struct Refused {
        const char* sql;
    } refused[] = {
        {"SELECT * FROM events"},
        {"SELECT count(*) FROM events"},
        // A filter on a column must not be folded into "no rows": the rows cannot be read.
        {"SELECT count(*) FROM events WHERE a = 1"},
        {"SELECT g.name FROM good g JOIN events e ON e.a = g.id"},
        {"SELECT EXISTS (SELECT 1 FROM events)"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.sql);
        const std::string error = error_of([&] { engine.execute_query(c.sql); });
        EXPECT_NE(error.find("events.json"), std::string::npos) << error;
        EXPECT_NE(error.find("changed since it was loaded and cannot be read again: "), std::string::npos) << error;
        EXPECT_NE(error.find("JSON nests deeper than"), std::string::npos) << error;
    }
    EXPECT_EQ(rows_json(engine.execute_query("SELECT count(*) FROM good")), Json::parse("[[2]]"));
    EXPECT_EQ(rows_json(engine.execute_query("SELECT 1")), Json::parse("[[1]]"));
    // Still listed, with the columns it had.
    const SchemaInfo schema = engine.get_schema_info("", "");
    const auto listed = std::find_if(schema.tables.begin(), schema.tables.end(), [](const TableInfo& t) { return t.name == "events"; });
    ASSERT_NE(listed, schema.tables.end());
    ASSERT_EQ(listed->columns.size(), 2u);
    EXPECT_EQ(listed->columns[0].name, "a");
    const auto tables = engine.file_tables();
    EXPECT_EQ(std::count_if(tables.begin(), tables.end(), [](const auto& t) { return t.refusal.has_value(); }), 1);

    write_text(folder / "events.json", R"([{"a": 5, "b": "y"}])");
    EXPECT_EQ(rows_json(engine.execute_query("SELECT * FROM events")), Json::parse(R"([[5,"y"]])"));
    for (const auto& table : engine.file_tables()) EXPECT_FALSE(table.refusal) << table.table;
}

// A log that grows is checked from where the last check ended, so what it gains is checked; one
// rewritten otherwise is read again from its start.
TEST(ChangedFiles, AJsonLogIsCheckedForWhatItGainsAndWhatIsRewritten) {
    TempFolder folder;
    std::string lines;
    for (int i = 0; i < 2000; ++i) lines += "{\"id\": " + std::to_string(i) + ", \"tags\": [\"a\"]}\n";
    std::string deep = "{\"id\": -1, \"tags\": " + std::string(10001, '[') + std::string(10001, ']') + "}\n";
    write_text(folder / "log.jsonl", lines);
    LocalFileEngine engine(folder.path());
    engine.discover_and_load_files();
    EXPECT_EQ(rows_json(engine.execute_query("SELECT count(*) FROM log")), Json::parse("[[2000]]"));

    std::ofstream(folder / "log.jsonl", std::ios::app) << lines;
    EXPECT_EQ(rows_json(engine.execute_query("SELECT count(*) FROM log")), Json::parse("[[4000]]"));
    std::ofstream(folder / "log.jsonl", std::ios::app) << deep;
    std::string error = error_of([&] { engine.execute_query("SELECT count(*) FROM log"); });
    EXPECT_NE(error.find("JSON nests deeper than 10000 levels"), std::string::npos) << error;

    // Longer than before, the same at its end, deep where it begins: not a file that only grew.
    write_text(folder / "log.jsonl", lines + lines);
    EXPECT_EQ(rows_json(engine.execute_query("SELECT count(*) FROM log")), Json::parse("[[4000]]"));
    write_text(folder / "log.jsonl", deep + lines + lines);
    error = error_of([&] { engine.execute_query("SELECT count(*) FROM log"); });
    EXPECT_NE(error.find("JSON nests deeper than 10000 levels"), std::string::npos) << error;
}

TEST(RowLimit, KeepsTheFirstRowsTheQueryNamesAndOrder) {
    TempFolder folder;
    write_text(folder / "n.csv", "i\n3\n1\n2\n5\n4\n");
    write_text(folder / "varnoth_bind_at_run.csv", "x\n7\n");  // the name the streamed read's form uses
    LocalFileEngine engine(folder.path());
    engine.discover_and_load_files();
    struct Case {
        const char* sql;
        const char* columns;
        const char* rows;
    } cases[] = {
        {"SELECT i FROM n ORDER BY i DESC", R"(["i"])", "[[5],[4]]"},
        {"SELECT i, i AS i FROM n ORDER BY i", R"(["i","i"])", "[[1,1],[2,2]]"},  // duplicate names kept
        {"SELECT i FROM n ORDER BY i LIMIT 3 OFFSET 1", R"(["i"])", "[[2],[3]]"},  // its own LIMIT
        {"SELECT i FROM n ORDER BY i; -- last", R"(["i"])", "[[1],[2]]"},
        {"SELECT 1 AS a; SELECT i FROM n ORDER BY i DESC", R"(["i"])", "[[5],[4]]"},
        {"DESCRIBE n", R"(["column_name","column_type","null","key","default","extra"])", R"([["i","BIGINT","YES",null,null,null]])"},
        {"WITH w AS (SELECT i FROM n) SELECT i FROM w ORDER BY i DESC", R"(["i"])", "[[5],[4]]"},
        {"SELECT * FROM varnoth_bind_at_run", R"(["x"])", "[[7]]"},
    };
    // The limit read from the text, and the streamed read under a row cap, whose limit is planned
    // only when it runs.
    const std::function<QueryResult(const char*)> roads[] = {
        [&](const char* sql) { return engine.execute_query_limited(sql, 2); },
        [&](const char* sql) { return engine.execute_query_capped(sql, ResultCaps{2, 1 << 20}).result; },
    };
    for (const auto& road : roads) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.sql);
            QueryResult result = road(c.sql);
            EXPECT_EQ(Json(result.columns), Json::parse(c.columns));
            EXPECT_EQ(rows_json(result), Json::parse(c.rows));
            EXPECT_EQ(result.row_count, result.rows.size());
        }
        // Statements the gate refuses stay refused, and a parameter of the caller's stays unbound.
        EXPECT_NE(error_of([&] { road("COPY n TO '/tmp/x.csv'"); }).find("Permission Error"), std::string::npos);
        for (const char* sql : {"SELECT $1 AS p", "SELECT i FROM n WHERE ? IS NULL", "SELECT $name AS p"})
            EXPECT_NE(error_of([&] { road(sql); }).find("Values were not provided"), std::string::npos) << sql;
        // A binding error names the caller's own text, never the form it was run in.
        const std::string error = error_of([&] { road("SELECT nosuch FROM n"); });
        EXPECT_NE(error.find("LINE 1: SELECT nosuch FROM n"), std::string::npos) << error;
        EXPECT_EQ(error.find("varnoth_bind_at_run"), std::string::npos) << error;
    }
}

// A single query run whole takes the text road too, and one counted is bound only at its run: the
// names, the rows, the refusals and the errors are those of the query as written.
TEST(WholeAnswer, ASingleQueryAnswersAsWrittenAndIsRefusedAsWritten) {
    TempFolder folder;
    write_text(folder / "n.csv", "i\n3\n1\n2\n");
    LocalFileEngine engine(folder.path());
    engine.discover_and_load_files();
    QueryResult result = engine.execute_query("SELECT i, i AS i FROM n ORDER BY i DESC");
    EXPECT_EQ(Json(result.columns), Json::parse(R"(["i","i"])"));
    EXPECT_EQ(rows_json(result), Json::parse("[[3,3],[2,2],[1,1]]"));
    EXPECT_NE(error_of([&] { engine.execute_query("COPY n TO '/tmp/x.csv'"); }).find("Permission Error"),
              std::string::npos);
    EXPECT_NE(error_of([&] { engine.execute_query("SELECT CAST('x' || i AS INTEGER) FROM n"); })
                  .find("Conversion Error"),
              std::string::npos);
    EXPECT_NE(error_of([&] { engine.execute_query("SELECT $1 AS p"); }).find("Values were not provided"),
              std::string::npos);
    // Counted as a pipeline step counts its rows, bound once: the query as written, and its errors.
    const RowCount counted = engine.count_query_rows("SELECT i, i AS i FROM n ORDER BY i DESC");
    EXPECT_EQ(Json(counted.columns), Json::parse(R"(["i","i"])"));
    EXPECT_EQ(counted.rows, 3u);
    EXPECT_EQ(Json(counted.first_row.value()), Json::parse("[3,3]"));
    const std::string error = error_of([&] { engine.count_query_rows("SELECT nosuch FROM n"); });
    EXPECT_NE(error.find("LINE 1: SELECT nosuch FROM n"), std::string::npos) << error;
    EXPECT_NE(error_of([&] { engine.count_query_rows("SELECT $1 AS p"); }).find("Values were not provided"),
              std::string::npos);
}

}  // namespace
}  // namespace varnoth
