// What a Parquet file's pages may decode to, walked page by page as DuckDB's reader walks each
// column chunk, against decoded_size_limit of the file's size: every page's stated size (a page is
// decoded into exactly that), and the bytes its values name elsewhere. A dictionary-encoded value
// names an entry of its chunk's dictionary, and a DELTA_BYTE_ARRAY value a prefix of the value
// before it, so a few bytes of indices can stand for gigabytes. Each such chunk counts first as
// its longest entry times its values; when that passes the limit, by what its values really name.
#pragma once
#include "query_engine/cancel_token.hpp"
#include "query_engine/embedded/parquet_layout.hpp"
#include "query_engine/embedded/positional_file.hpp"

namespace varnoth::embedded {

// Throws Error (without the file's name) when the pages cannot be walked as DuckDB walks them or
// decode to more than the limit.
void check_parquet_decoded_size(const PositionalFile& file, const ParquetLayout& layout, const ParquetTree& tree,
                                const CancelToken& cancel);

}  // namespace varnoth::embedded
