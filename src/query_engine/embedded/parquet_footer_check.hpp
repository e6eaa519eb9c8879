// What DuckDB's Parquet reader cannot be trusted with, read from a file's footer before the file
// is handed to it: the reader recurses once per nesting level of the schema (a footer nesting
// 10,000 levels overflows the stack), and binding a query over it slows with the square of the
// columns. Registering a file binds it once, in linear time (a 60,000-column file mounts in about
// 3 s), but a first SELECT * over 60,000 columns binds for about 25 s: the element limit sits just
// past that width.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varnoth::embedded {

inline constexpr int kMaxParquetNesting = 128;
inline constexpr size_t kMaxParquetSchemaElements = 65536;

struct ParquetColumn {
    std::string name;
    bool nested = false;  // a group: a struct, list or map column
};

// What the footer says, read without DuckDB.
struct ParquetFooter {
    uint64_t rows = 0;
    std::vector<ParquetColumn> columns;  // the root's children, in order
};

// The footer of a file that passes the checks below; nothing when the footer cannot be read
// (DuckDB then refuses the file with its own error). Throws as check_parquet_footer does.
std::optional<ParquetFooter> read_parquet_footer(const std::filesystem::path& path);

// Throws Error when the footer's schema nests deeper than kMaxParquetNesting or holds more than
// kMaxParquetSchemaElements elements; returns the rows the footer declares. A file whose footer
// cannot be read is left to DuckDB, which refuses it with its own error (0 rows here).
uint64_t check_parquet_footer(const std::filesystem::path& path);

}  // namespace varnoth::embedded
