/*
 * Decompresses one Parquet page into exactly the number of bytes its header states, or throws
 * Error. decompress_parquet_page checks codec and sizes first, then hands a buffer of the full
 * size to the codec's library; a result that leaves part of it unfilled is an error, not a short
 * page.
 */
#include "query_engine/embedded/parquet_codecs.hpp"

#include "common/error.hpp"
#include "query_engine/embedded/parquet_layout.hpp"

#include <brotli/decode.h>
#include <lz4.h>
#include <snappy-c.h>
#include <zlib.h>
#include <zstd.h>

#include <limits>

namespace varnoth::embedded {
namespace {

// gzip or zlib framing, as DuckDB's reader takes either.
bool inflate_into(std::string_view in, std::string& out) {
    z_stream z{};
    // 15 is the largest window and 32 turns on detection of the gzip or zlib header.
    if (inflateInit2(&z, 15 + 32) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    // The narrowing loses nothing: the caller has held both sizes to the range of int.
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    // The buffer must be full in either case. With 100 bytes stated and a stream ending after 80,
    // avail_out is 20 and the page fails.
    const bool whole = (rc == Z_STREAM_END || (rc == Z_BUF_ERROR && z.avail_out == 0)) && z.avail_out == 0;
    inflateEnd(&z);
    return whole;
}

bool brotli_into(std::string_view in, std::string& out) {
    // Goes in as the room available and comes back as the bytes written, hence the comparison
    // after success.
    size_t size = out.size();
    return BrotliDecoderDecompress(in.size(), reinterpret_cast<const uint8_t*>(in.data()), &size,
                                   reinterpret_cast<uint8_t*>(out.data())) == BROTLI_DECODER_RESULT_SUCCESS &&
           size == out.size();
}

}  // namespace

std::string parquet_codec_name(int32_t codec) {
    static const char* const kNames[] = {"UNCOMPRESSED", "SNAPPY", "GZIP", "LZO", "BROTLI", "LZ4", "ZSTD", "LZ4_RAW"};
    // Codes outside the table still get a printable name: 3 gives LZO, 8 gives "number 8".
    if (codec >= 0 && codec < static_cast<int32_t>(std::size(kNames))) return kNames[codec];
    return "number " + std::to_string(codec);
}

std::string decompress_parquet_page(int32_t codec, std::string_view compressed, uint64_t size) {
    if (codec != kSnappy && codec != kGzip && codec != kBrotli && codec != kZstd && codec != kLz4Raw)
        throw Error("its pages are compressed with " + parquet_codec_name(codec) + ", which the engine does not read");
    // Each codec's library takes sizes of int or size_t; a page states an i32.
    if (compressed.size() > static_cast<size_t>(std::numeric_limits<int>::max()) ||
        size > static_cast<uint64_t>(std::numeric_limits<int>::max()))
        throw Error("a page states more bytes than a page may hold");
    // Allocated only after the limit above, so a header cannot ask for more than int's maximum.
    std::string out(size, '\0');
    bool whole = false;
    switch (codec) {
        case kSnappy: {
            // The length stored in the data is compared before decoding; the same variable then
            // serves as the buffer's capacity and returns the bytes written.
            size_t stated = 0;
            whole = snappy_uncompressed_length(compressed.data(), compressed.size(), &stated) == SNAPPY_OK &&
                    stated == size &&
                    snappy_uncompress(compressed.data(), compressed.size(), out.data(), &stated) == SNAPPY_OK &&
                    stated == size;
            break;
        }
        case kGzip: whole = inflate_into(compressed, out); break;
        case kBrotli: whole = brotli_into(compressed, out); break;
        case kZstd: {
            // Errors come back in the same size_t as the length, so ZSTD_isError has to be asked
            // first.
            const size_t made = ZSTD_decompress(out.data(), out.size(), compressed.data(), compressed.size());
            whole = !ZSTD_isError(made) && made == size;
            break;
        }
        case kLz4Raw:
            // Failure is a negative result, so the one comparison covers both errors and short
            // output.
            whole = LZ4_decompress_safe(compressed.data(), out.data(), static_cast<int>(compressed.size()),
                                        static_cast<int>(size)) == static_cast<int>(size);
            break;
    }
    if (!whole)
        throw Error("a page's " + parquet_codec_name(codec) + " data does not decode to the " + std::to_string(size) +
                    " bytes its header states");
    return out;
}

}  // namespace varnoth::embedded
