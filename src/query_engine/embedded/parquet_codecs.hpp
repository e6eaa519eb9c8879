// A Parquet page's compressed bytes decoded into exactly the size its header states, as DuckDB's
// reader decodes them: it allocates that size and refuses a page that decodes to any other.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace varnoth::embedded {

// The codec's name as Parquet spells it ("SNAPPY"), or its number.
std::string parquet_codec_name(int32_t codec);

// Throws Error when `codec` is one DuckDB does not read (LZO, Hadoop's LZ4 framing, an unknown
// number), or the bytes do not decode to exactly `size` bytes.
std::string decompress_parquet_page(int32_t codec, std::string_view compressed, uint64_t size);

}  // namespace varnoth::embedded
