// How much a compressed file from outside may decode to, against its size on disk. A block cap
// alone lets a few megabytes of repeated blocks expand to gigabytes in memory; this bounds the
// whole file, far past what real data gives (deflate, snappy and Parquet's encodings give 3 to 20
// times on real tables), with a floor so that small, very repetitive files still read.
#pragma once
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace varnoth::embedded {

inline constexpr uint64_t kDecodedBytesPerStoredByte = 100;
inline constexpr uint64_t kDecodedBytesFloor = 256ull << 20;

// `floor`: lower for what a reader holds at once (one record, one buffer) than for a whole file.
inline uint64_t decoded_size_limit(uint64_t stored_bytes, uint64_t floor = kDecodedBytesFloor) {
    const uint64_t most = std::numeric_limits<uint64_t>::max() / kDecodedBytesPerStoredByte;
    return std::max(floor, std::min(stored_bytes, most) * kDecodedBytesPerStoredByte);
}

// "(100 times the file's size, at least 268435456)": the limit's reason, for messages that refuse a file.
inline std::string decoded_size_limit_reason(uint64_t floor = kDecodedBytesFloor) {
    return "(" + std::to_string(kDecodedBytesPerStoredByte) + " times the file's size, at least " +
           std::to_string(floor) + ")";
}

}  // namespace varnoth::embedded
