// Bounded Parquet reads: the clamped row limit and the error contexts.
#include "common/error.hpp"
#include "embedded_fixtures.hpp"
#include "query_engine/embedded/parquet_peek.hpp"
#include "support/error_of.hpp"
#include "support/parquet_by_hand.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace varnoth {
namespace {

using testing::error_of;

// Writes small Parquet files, with plain DuckDB or byte by byte, and reads them back through the
// bounded reader. The first tests check which bound ends a read: the clamped row limit, the byte
// budget or the end of the data. The later ones check failures, which come in two layers: an outer
// Error that names only the path, and a nested one with the reason, which cause_of takes out.
TEST(ParquetPeek, ReadsAtMostTheClampedLimit) {
    testing::TempFolder folder;
    const std::string big = (folder / "big.parquet").string(), small = (folder / "small.parquet").string();
    testing::bare_duckdb("COPY (SELECT i, i::VARCHAR AS s FROM range(150000) t(i)) TO '" + big + "' (FORMAT parquet)");
    testing::bare_duckdb("COPY (SELECT 1 AS a UNION ALL SELECT 2) TO '" + small + "' (FORMAT parquet)");

    // Pairs of the limit given and the rows expected. The file's 150,000 rows exceed the upper
    // clamp, so 250000 stops at 100000 because of the clamp and not for want of rows; 0 is raised
    // to 1.
    const std::pair<uint64_t, uint64_t> limits[] = {{0, 1}, {1, 1}, {500, 500}, {250000, 100000}};
    for (const auto& [given, rows] : limits) {
        QueryResult r = read_parquet_path_limited(big, given);
        EXPECT_EQ(r.row_count, rows) << given;
        EXPECT_EQ(r.columns, (std::vector<std::string>{"i", "s"}));
    }
    EXPECT_EQ(read_parquet_path_limited(small, 10).row_count, 2u);
    EXPECT_EQ(clamp_parquet_peek_limit(100000), 100000u);
}

// The rows read by the time their texts reach the budget: each row ["x…"] is 100,004 bytes.
TEST(ParquetPeek, StopsAtItsByteBudgetWithTheRowsReadByThen) {
    testing::TempFolder folder;
    const std::string file = (folder / "texts.parquet").string();
    testing::bare_duckdb("COPY (SELECT repeat('x', 100000) AS s FROM range(5)) TO '" + file + "' (FORMAT parquet)");
    // A row is 100,000 letters plus two quotes and two brackets, and nothing is counted between
    // rows. A row is kept if the total with it still fits: three need 300,012 bytes, so 300011
    // gives two. The row limit of 10 never acts on a file of five.
    const std::pair<uint64_t, uint64_t> budgets[] = {{100003, 0}, {100004, 1}, {300011, 2}, {300012, 3}};
    for (const auto& [bytes, rows] : budgets) EXPECT_EQ(read_parquet_path_limited(file, 10, bytes).row_count, rows) << bytes;
    EXPECT_EQ(read_parquet_path_limited(file, 10).row_count, 5u);
    // A folder is accepted as well as a file, under the same budget: two rows take 200,008 bytes
    // and a third would pass 250000.
    EXPECT_EQ(read_parquet_path_limited(folder.path().string(), 10, 250000).row_count, 2u);
}

TEST(ParquetPeek, FailuresCarryTheirContextOnly) {
    testing::TempFolder folder;
    const std::string missing = (folder / "none.parquet").string();
    EXPECT_EQ(error_of([&] { read_parquet_path_limited(missing, 5); }), "path does not exist: " + missing);

    const std::string parq = (folder / "data.parq").string();
    testing::bare_duckdb("COPY (SELECT 1 AS a) TO '" + parq + "' (FORMAT parquet)");
    // The content is valid Parquet written the same way as the files above, so it is the .parq
    // name that fails.
    EXPECT_EQ(error_of([&] { read_parquet_path_limited(parq, 5); }), "read_parquet failed for " + parq);

    const std::string not_parquet = (folder / "text.parquet").string();
    testing::write_text(not_parquet, "a,b\n1,2\n");
    EXPECT_EQ(error_of([&] { read_parquet_path_limited(not_parquet, 5); }), "read_parquet failed for " + not_parquet);
    try {
        read_parquet_path_limited(not_parquet, 5);
    } catch (const Error& e) {
        // The engine's own reason travels as the nested cause.
        try {
            // Throws the nested cause if there is one and returns otherwise, so reaching the next
            // line means the reason was lost. The check above has already shown that the call
            // itself throws.
            std::rethrow_if_nested(e);
            ADD_FAILURE() << "no cause";
        } catch (const Error& cause) {
            EXPECT_NE(std::string(cause.what()).find("Parquet"), std::string::npos) << cause.what();
        }
    }
}

// The innermost reason of a nested error.
std::string cause_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& e) {
        // Unwraps one level: a nested Error gives its own message, and an error without a cause
        // falls through to the outer message.
        try {
            std::rethrow_if_nested(e);
        } catch (const Error& cause) {
            return cause.what();
        }
        return e.what();
    }
    // A call that succeeds gives this text, so the caller's comparison fails with something
    // readable.
    return "(no error)";
}

TEST(ParquetPeek, FootersTheEngineCannotBeTrustedWithAreRefusedFirst) {
    testing::TempFolder folder;
    const auto file = [&](const std::string& name, const std::string& bytes) {
        testing::write_text(folder / name, bytes);
        return (folder / name).string();
    };
    // DuckDB overflowed its stack on the first and bound the second for minutes.
    const std::string deep = file("deep.parquet", testing::parquet_by_hand::nested_parquet(10000));
    // The outer message stays the same as for any failed read; the check's own reason is found
    // only in the cause.
    EXPECT_EQ(error_of([&] { read_parquet_path_limited(deep, 5); }), "read_parquet failed for " + deep);
    EXPECT_EQ(cause_of([&] { read_parquet_path_limited(deep, 5); }),
              "Parquet file deep.parquet: its schema nests 10001 levels deep (at most 128)");
    // 65536 columns are just enough to be refused, because the schema's root counts as an element
    // too: 65537 in all.
    const std::string wide = file("wide.parquet", testing::parquet_by_hand::wide_parquet(65536));
    EXPECT_EQ(cause_of([&] { read_parquet_path_limited(wide, 5); }),
              "Parquet file wide.parquet: its schema has more than 65536 elements");

    // Within the bounds they read, as does a footer the check cannot read, which the engine refuses.
    EXPECT_EQ(read_parquet_path_limited(file("nested.parquet", testing::parquet_by_hand::nested_parquet(100)), 5).columns,
              (std::vector<std::string>{"g0"}));
    // The limit of 5 bounds rows, not columns, so all 300 names come back.
    EXPECT_EQ(read_parquet_path_limited(file("broad.parquet", testing::parquet_by_hand::wide_parquet(300)), 5).columns.size(),
              300u);
    const std::string torn = file("torn.parquet", "PAR1\x15\x02\x19\x08\x00\x00\x00PAR1");
    EXPECT_NE(cause_of([&] { read_parquet_path_limited(torn, 5); }).find("Parquet"), std::string::npos);
}

}  // namespace
}  // namespace varnoth
