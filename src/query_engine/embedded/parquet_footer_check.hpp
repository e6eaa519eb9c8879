// What DuckDB's Parquet reader cannot be trusted with, read from a file's footer before the file
// is handed to it: the reader recurses once per nesting level of the schema (a footer nesting
// 10,000 levels overflows the stack), and its binding slows with the square of the column count.
#pragma once
#include <cstdint>
#include <filesystem>

namespace varnoth::embedded {

inline constexpr int kMaxParquetNesting = 128;
inline constexpr size_t kMaxParquetSchemaElements = 100000;

// Throws Error when the footer's schema nests deeper than kMaxParquetNesting or holds more than
// kMaxParquetSchemaElements elements; returns the rows the footer declares. A file whose footer
// cannot be read is left to DuckDB, which refuses it with its own error (0 rows here).
uint64_t check_parquet_footer(const std::filesystem::path& path);

}  // namespace varnoth::embedded
