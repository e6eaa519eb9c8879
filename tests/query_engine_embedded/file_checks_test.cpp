// The readers of what a file holds before DuckDB gets it: the JSON shape scan and the CSV widths,
// which read a file in pieces that may split anything, and the Parquet footer's columns.
#include "embedded_fixtures.hpp"
#include "query_engine/embedded/csv_width.hpp"
#include "query_engine/embedded/json_shape.hpp"
#include "query_engine/embedded/parquet_file_check.hpp"
#include "support/parquet_by_hand.hpp"

#include <gtest/gtest.h>

namespace varnoth::embedded {
namespace {

struct Shape {
    size_t deepest;
    size_t key_paths;
    size_t widest_mixed;
};

Shape scan_in_pieces(std::string_view text, size_t piece) {
    JsonShapeScan scan(100, 1000);
    for (size_t at = 0; at < text.size(); at += piece) scan.read(text.substr(at, piece));
    return {scan.deepest(), scan.key_paths(), scan.widest_mixed()};
}

// The widths DuckDB's sniffer may read a CSV text with: quotes hide delimiters only where the
// quoting is sound, so a quote left open or out of place cannot hide a wide record.
TEST(CsvWidths, CountsEachRecordAsTheSnifferMayReadIt) {
    struct Case {
        const char* text;
        size_t commas;  // the widest record by ','
        size_t tabs;
    };
    const Case cases[] = {
        {"a,b,c\n1,2,3\n", 3, 1},
        {"a,b\n1,2,3,4", 4, 1},  // a last record without its line break
        // Records end at \n, \r\n or \r alone.
        {"a,b\r\n1,2\r\n", 2, 1},
        {"a,b\r1,2\r3,4\r", 2, 1},
        // Sound quoting: delimiters, line breaks and "" inside a quoted field.
        {"v,w\n\"x,y\nz\",\"p\"\"q,r\"\n", 2, 1},
        {"\"a\tb\"\tc\n", 1, 2},
        // Unsound quoting is read without quotes too.
        {"\"\na,b,c\n", 3, 1},              // left open
        {"x\"y\n\"a,b,c\"\n", 3, 1},       // inside a field that opened without one
        {"\"x\"y\n\"a,b,c\"\n", 3, 1},     // closed before other text
        {"note 27\" wide\na,b,c,d\n", 4, 1},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t{1}, size_t{2}, size_t{1000}}) {
            CsvWidths widths({',', '\t'}, true);
            const std::string_view text(c.text);
            for (size_t at = 0; at < text.size(); at += piece) widths.read(text.substr(at, piece));
            EXPECT_EQ(widths.widest(','), c.commas) << c.text << " in pieces of " << piece;
            EXPECT_EQ(widths.widest('\t'), c.tabs) << c.text << " in pieces of " << piece;
        }
    }
    // Told another quote, or none, a reader splits at every delimiter.
    CsvWidths unquoted({','}, false);
    unquoted.read("\"a,b,c\"\n");
    EXPECT_EQ(unquoted.widest(','), 3u);
    EXPECT_EQ(unquoted.records(), 1u);
}

TEST(JsonShapeScan, ReadsTheSameWhereverThePiecesSplitTheText) {
    struct Case {
        const char* text;
        size_t deepest;
        size_t key_paths;
        size_t widest_mixed;  // distinct keys of the widest place whose values differ in kind
    };
    const Case cases[] = {
        {R"({"a": {"b": [1, {"c": 2}]}, "d": []})", 4, 4, 2},
        // The same keys in every record are one path each; under another parent, another.
        {"{\"a\": 1, \"b\": {\"a\": 2}}\n{\"a\": 3, \"b\": {\"a\": 4}}\n", 2, 3, 2},
        // Brackets and colons inside strings, escaped quotes and backslashes.
        {R"({"k\"[{": "v: [[[", "x\\": "\\\"{"})", 1, 2, 0},
        {R"(["[", "{", "\\", "a\"b"])", 1, 0, 0},
        // A string that is a value, not a key, followed by a colon elsewhere.
        {R"({"a": "b", "c": ["d", "e"]})", 2, 2, 2},
        // Keys that differ only in length or in their last bytes.
        {R"({"k1220": 1, "k12220": 2, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaX": 3, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaY": 4})", 1, 4, 0},
        // Values of one kind, nulls with them, are a map's; a boolean beside a number is not.
        {R"({"a": 1, "b": 2.5, "c": null, "d": -3})", 1, 4, 0},
        {R"({"a": 1, "b": true, "c": null})", 1, 3, 3},
        // Not JSON at all: closing brackets without openers, text between.
        {"]]}} {\"a\" : [ ] } x [", 2, 1, 0},
    };
    for (const Case& c : cases) {
        const std::string_view text = c.text;
        for (size_t piece = 1; piece <= text.size(); ++piece) {
            const Shape shape = scan_in_pieces(text, piece);
            EXPECT_EQ(shape.deepest, c.deepest) << c.text << " in pieces of " << piece;
            EXPECT_EQ(shape.key_paths, c.key_paths) << c.text << " in pieces of " << piece;
            EXPECT_EQ(shape.widest_mixed, c.widest_mixed) << c.text << " in pieces of " << piece;
        }
    }
}

TEST(JsonShapeScan, StopsOncePastItsDepthAndCountsKeysToOnePastItsLimit) {
    JsonShapeScan scan(3, 2);
    EXPECT_TRUE(scan.read(R"({"a": 1, "b": 2, "c": 3, "d": [[)"));
    EXPECT_TRUE(scan.past_key_paths());
    EXPECT_EQ(scan.key_paths(), 3u);
    EXPECT_FALSE(scan.read("["));
    EXPECT_TRUE(scan.past_depth());
}

TEST(ParquetFooter, NamesTheRootsColumnsWithoutDuckDb) {
    testing::TempFolder folder;
    const std::string path = (folder / "t.parquet").string();
    testing::bare_duckdb("COPY (SELECT 1 AS id, {'x': 1, 'y': [2]} AS s, [{'z': 3}] AS l, 'v' AS name) TO '" + path +
                         "' (FORMAT parquet)");
    const ParquetFooter footer = check_parquet_file(path);
    EXPECT_EQ(footer.rows, 1u);
    std::vector<std::pair<std::string, bool>> columns;
    for (const ParquetColumn& c : footer.columns) columns.emplace_back(c.name, c.nested);
    EXPECT_EQ(columns, (std::vector<std::pair<std::string, bool>>{{"id", false}, {"s", true}, {"l", true}, {"name", false}}));

    testing::write_text(folder / "wide.parquet", testing::parquet_by_hand::wide_parquet(300));
    EXPECT_EQ(check_parquet_file(folder / "wide.parquet").columns.size(), 300u);
}

}  // namespace
}  // namespace varnoth::embedded
