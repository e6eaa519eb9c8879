// The check every Parquet file passes before DuckDB reads it: the footer read as DuckDB reads it,
// and what the pages may decode to, on real files of every codec and encoding DuckDB writes and on
// files written byte by byte to be what no writer makes.
#include "embedded_fixtures.hpp"
#include "query_engine/embedded/embedded_session.hpp"
#include "query_engine/embedded/parquet_file_check.hpp"
#include "support/error_of.hpp"
#include "support/parquet_by_hand.hpp"

#include <gtest/gtest.h>

namespace varnoth::embedded {
namespace {

using namespace testing::parquet_by_hand;
using testing::error_of;

// What DuckDB itself makes of a file the check let through.
QueryResult read_with_duckdb(const std::filesystem::path& file, const std::string& select) {
    SandboxAccess access;
    access.files.push_back(std::filesystem::canonical(file));
    return EmbeddedSession(access).execute_query(select + " FROM read_parquet('" + file.string() + "')");
}

TEST(ParquetFileCheck, PassesRealFilesOfEveryCodecAndPageVersion) {
    testing::TempFolder folder;
    const std::string select =
        "SELECT i, 'text ' || (i % 100) AS s, repeat('y', (i % 7)::INTEGER) AS r, [i, i + 1] AS l, {'a': i, 'b': 'x' || i} AS st, "
        "i / 3.0 AS d, CASE WHEN i % 5 = 0 THEN NULL ELSE i END AS maybe, md5(i::VARCHAR) AS h FROM range(5000) t(i)";
    for (const char* codec : {"uncompressed", "snappy", "gzip", "zstd", "brotli", "lz4", "lz4_raw"}) {
        for (const char* version : {"V1", "V2"}) {
            const auto file = folder / (std::string(codec) + "_" + version + ".parquet");
            testing::bare_duckdb("COPY (" + select + ") TO '" + file.string() + "' (FORMAT parquet, COMPRESSION " + codec +
                                 ", PARQUET_VERSION " + version + ", ROW_GROUP_SIZE 2048)");
            const ParquetFooter footer = check_parquet_file(file);
            EXPECT_EQ(footer.rows, 5000u) << file;
            EXPECT_EQ(footer.columns.size(), 8u) << file;
        }
    }
}

TEST(ParquetFileCheck, ReadsASchemaListAsTheEngineDoesWhateverElementTypeItNames) {
    testing::TempFolder folder;
    // The list's header names i32 elements; DuckDB reads structs all the same.
    testing::write_text(folder / "i32_list.parquet", nested_parquet(3, 5));
    const ParquetFooter footer = check_parquet_file(folder / "i32_list.parquet");
    ASSERT_EQ(footer.columns.size(), 1u);
    EXPECT_EQ(footer.columns[0].name, "g0");
    EXPECT_TRUE(footer.columns[0].nested);
    EXPECT_EQ(read_with_duckdb(folder / "i32_list.parquet", "SELECT count(*)").rows[0][0], 0);
    for (const int depth : {10000, 60000}) {
        testing::write_text(folder / "deep.parquet", nested_parquet(depth, 5));
        EXPECT_EQ(error_of([&] { check_parquet_file(folder / "deep.parquet"); }),
                  "Parquet file deep.parquet: its schema nests " + std::to_string(depth + 1) + " levels deep (at most 128)");
    }
}

TEST(ParquetFileCheck, RefusesWhatItCannotReadOrWhatDecodesPastItsBound) {
    testing::TempFolder folder;
    const std::string ten_mb(10'000'000, 'a');
    const std::string torn = "PAR1\x15" + little_endian32(1) + "PAR1";  // a footer cut inside its first value
    struct Case {
        const char* label;
        std::string bytes;
        std::string reason;
    };
    const std::string bound = "its pages decode to more than 268435456 bytes (100 times the file's size, at least 268435456)";
    const Case cases[] = {
        {"short", "PAR1PAR1", "it is too short to be Parquet (8 bytes)"},
        {"text", "id,name\n1,a\n2,b\n3,c\n", "it does not end in Parquet's magic PAR1"},
        {"encrypted", "PAR1" + std::string(20, 'x') + little_endian32(4) + "PARE", "its footer is encrypted"},
        {"long_footer", "PAR1" + std::string(4, 'x') + little_endian32(999) + "PAR1",
         "its footer's stated length of 999 bytes passes the file's size"},
        {"torn", torn, "its footer does not read: it ends inside a value"},
        {"unknown_element_type", nested_parquet(3, 13),
         "its footer does not read: a list's elements have a type Thrift does not know"},
        // 300 rows naming one dictionary entry of 10 MB: 3 GB of values from a few kilobytes.
        {"dictionary", repeated_text_parquet("", "s", ten_mb, 300), bound + ", the most in column s of row group 1"},
        {"dictionary_in_group", repeated_text_parquet("add", "path", ten_mb, 300), bound + ", the most in column add.path"},
        // Each value takes all of the one before as its prefix.
        {"delta_prefixes", delta_prefix_parquet(ten_mb, 300), bound + ", the most in column s of row group 1"},
        {"delta_without_miniblocks", delta_prefix_parquet("abc", 5, 0),
         "column s of row group 1: a delta-encoded page's blocks of 128 values in 0 parts are not a shape the engine reads"},
        {"indices_without_dictionary",
         text_column_parquet("", "s", {page(false, 3, all_defined(3, '\1') + '\1' + varint(3 << 1) + '\0')}, 3, false),
         "column s of row group 1: its dictionary-encoded values come before any dictionary"},
        {"page_stating_gigabytes",
         text_column_parquet("", "s", {page(Page{kDataPage, 1, "x", kPlain, false, 1 << 30})}, 1, false),
         "column s of row group 1: the pages up to here state more than 268435456 bytes"},
        {"stored_page_of_two_sizes",
         text_column_parquet("", "s", {page(Page{kDataPageV2, 1, little_endian32(1) + "x", kPlain, true, 3})}, 1, false),
         "column s of row group 1: a page stored uncompressed states two sizes"},
        {"lzo", text_column_parquet("", "s", {page(true, 1, little_endian32(1) + "x")}, 1, true, 3),
         "column s of row group 1: its pages are compressed with LZO, which the engine does not read"},
        {"hadoop_lz4", text_column_parquet("", "s", {page(true, 1, little_endian32(1) + "x")}, 1, true, 5),
         "its pages are compressed with LZ4, which the engine does not read"},
    };
    for (const Case& c : cases) {
        const auto file = folder / (std::string(c.label) + ".parquet");
        testing::write_text(file, c.bytes);
        const std::string error = error_of([&] { check_parquet_file(file); });
        EXPECT_EQ(error.rfind("Parquet file " + file.filename().string() + ": ", 0), 0u) << c.label << ": " << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.label << ": " << error;
    }
}

// A dictionary with a long entry counts first as that entry times every value; what the values
// really name decides.
TEST(ParquetFileCheck, MeasuresWhatTheValuesOfALongDictionaryEntryReallyName) {
    testing::TempFolder folder;
    const std::string ten_mb(10'000'000, 'a');
    testing::write_text(folder / "short_named.parquet", dictionary_text_parquet("", "s", {ten_mb, "short"}, 1, 300));
    EXPECT_EQ(check_parquet_file(folder / "short_named.parquet").rows, 300u);
    EXPECT_EQ(read_with_duckdb(folder / "short_named.parquet", "SELECT count(*), max(s)").rows[0],
              Json::parse(R"([300, "short"])"));
    testing::write_text(folder / "long_named.parquet", dictionary_text_parquet("", "s", {ten_mb, "short"}, 0, 300));
    EXPECT_NE(error_of([&] { check_parquet_file(folder / "long_named.parquet"); }).find("its pages decode to more than"),
              std::string::npos);

    // As a writer lays one out: one text of 5 MB among 200,000 rows of short ones, dictionary-encoded
    // in every row group.
    const auto real = folder / "one_long_entry.parquet";
    testing::bare_duckdb("COPY (SELECT i, CASE WHEN i = 777 THEN repeat('x', 5000000) ELSE 'kind ' || (i % 50) END AS s "
                         "FROM range(200000) t(i)) TO '" + real.string() +
                         "' (FORMAT parquet, STRING_DICTIONARY_PAGE_SIZE_LIMIT 100000000)");
    EXPECT_EQ(check_parquet_file(real).rows, 200000u);
    EXPECT_EQ(read_with_duckdb(real, "SELECT count(*), max(length(s))").rows[0], Json::parse("[200000, 5000000]"));
}

}  // namespace
}  // namespace varnoth::embedded
