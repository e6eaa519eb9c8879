// Bounded Parquet reads: the clamped row limit and the error contexts.
#include "common/error.hpp"
#include "embedded_fixtures.hpp"
#include "query_engine/embedded/parquet_peek.hpp"
#include "support/error_of.hpp"

#include <gtest/gtest.h>

namespace varnoth {
namespace {

using testing::error_of;

TEST(ParquetPeek, ReadsAtMostTheClampedLimit) {
    testing::TempFolder folder;
    const std::string big = (folder / "big.parquet").string(), small = (folder / "small.parquet").string();
    testing::bare_duckdb("COPY (SELECT i, i::VARCHAR AS s FROM range(150000) t(i)) TO '" + big + "' (FORMAT parquet)");
    testing::bare_duckdb("COPY (SELECT 1 AS a UNION ALL SELECT 2) TO '" + small + "' (FORMAT parquet)");

    const std::pair<uint64_t, uint64_t> limits[] = {{0, 1}, {1, 1}, {500, 500}, {250000, 100000}};
    for (const auto& [given, rows] : limits) {
        QueryResult r = read_parquet_path_limited(big, given);
        EXPECT_EQ(r.row_count, rows) << given;
        EXPECT_EQ(r.columns, (std::vector<std::string>{"i", "s"}));
    }
    EXPECT_EQ(read_parquet_path_limited(small, 10).row_count, 2u);
    EXPECT_EQ(clamp_parquet_peek_limit(100000), 100000u);
}

TEST(ParquetPeek, FailuresCarryTheirContextOnly) {
    testing::TempFolder folder;
    const std::string missing = (folder / "none.parquet").string();
    EXPECT_EQ(error_of([&] { read_parquet_path_limited(missing, 5); }), "path does not exist: " + missing);

    const std::string parq = (folder / "data.parq").string();
    testing::bare_duckdb("COPY (SELECT 1 AS a) TO '" + parq + "' (FORMAT parquet)");
    EXPECT_EQ(error_of([&] { read_parquet_path_limited(parq, 5); }), "read_parquet failed for " + parq);

    const std::string not_parquet = (folder / "text.parquet").string();
    testing::write_text(not_parquet, "a,b\n1,2\n");
    EXPECT_EQ(error_of([&] { read_parquet_path_limited(not_parquet, 5); }), "read_parquet failed for " + not_parquet);
    try {
        read_parquet_path_limited(not_parquet, 5);
    } catch (const Error& e) {
        // The engine's own reason travels as the nested cause.
        try {
            std::rethrow_if_nested(e);
            ADD_FAILURE() << "no cause";
        } catch (const Error& cause) {
            EXPECT_NE(std::string(cause.what()).find("Parquet"), std::string::npos) << cause.what();
        }
    }
}

}  // namespace
}  // namespace varnoth
