// What a Parquet file must pass before DuckDB's reader gets it, whoever names the file (the
// folder's mount, a user's own read_parquet or FROM 'x.parquet', peeks and previews, Delta
// checkpoints, cloud objects). The footer is read as DuckDB reads it (parquet_layout.hpp), and
// what DuckDB cannot be trusted with is refused: the reader recurses once per nesting level of the
// schema (a footer nesting 10,000 levels overflows the stack), binding a query over it slows with
// the square of the columns (a first SELECT * over 60,000 columns binds for about 25 s: the
// element limit sits just past that width), and a few kilobytes of pages may decode to gigabytes
// (parquet_decoded_size.hpp). A file the check cannot read is refused too, with its reason.
#pragma once
#include "query_engine/cancel_token.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace varnoth::embedded {

inline constexpr int kMaxParquetNesting = 128;
inline constexpr size_t kMaxParquetSchemaElements = 65536;

struct ParquetColumn {
    std::string name;
    bool nested = false;  // a group: a struct, list or map column
};

// What the footer says of a file that passed.
struct ParquetFooter {
    uint64_t rows = 0;                   // the most the footer declares (its own count or its row groups')
    std::vector<ParquetColumn> columns;  // the root's children, in order
};

// Throws Error "Parquet file <name>: <reason>" when the file is not Parquet, its footer does not
// read, its schema nests deeper than kMaxParquetNesting or holds more than
// kMaxParquetSchemaElements elements, or its pages cannot be walked or decode past the limit.
// Honours `cancel` between pages.
ParquetFooter check_parquet_file(const std::filesystem::path& path, const CancelToken& cancel = CancelToken());

}  // namespace varnoth::embedded
