// Bytes compressed by zlib in one call, for fixtures: raw deflate (window_bits -15), gzip (31) or
// zlib (15), ended by `flush` (Z_FINISH, or Z_SYNC_FLUSH for a stream that never ends).
#pragma once
#include <zlib.h>

#include <string>

namespace varnoth::testing {

inline std::string deflate_once(const std::string& bytes, int window_bits, int flush = Z_FINISH) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace varnoth::testing
