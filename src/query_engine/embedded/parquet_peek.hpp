// The first rows of one local Parquet file, or of the Parquet files under one folder read as one
// table, in a session that exists only for the call and may read nothing but that file or folder.
#pragma once
#include "query_engine/records.hpp"

#include <cstdint>
#include <string_view>

namespace varnoth {

inline constexpr uint64_t kParquetPeekMaxRows = 100000;
// The most bytes of row text a read keeps: a few bytes of a file can decode to gigabytes (one long
// dictionary text in every row), while 10,000 rows of 6 KB, past any page's peek, stay within it.
inline constexpr uint64_t kParquetPeekMaxBytes = uint64_t{64} << 20;

// The effective row limit: 0 becomes 1, anything above 100,000 becomes 100,000.
uint64_t clamp_parquet_peek_limit(uint64_t limit);

// Reads at most the clamped limit of rows, and only while the compact JSON texts of the rows kept
// add up to at most `max_bytes`: the rows read by then are the answer, with nothing to say that
// more were left. Errors (Error, their text being the context alone,
// with DuckDB's error nested as the cause): "path does not exist: {path}" when the path cannot be
// stat-ed (before any session exists); "read_parquet failed for {path}" when the file cannot be
// read as Parquet or its name does not end in ".parquet" (for a folder: when no file under it
// ends in ".parquet", or the files do not read as one table); "collect failed" when reading the
// rows fails.
QueryResult read_parquet_path_limited(std::string_view path, uint64_t limit, uint64_t max_bytes = kParquetPeekMaxBytes);

}  // namespace varnoth
