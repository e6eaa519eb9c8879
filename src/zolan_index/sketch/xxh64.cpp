/*
 * Wraps the XXH64 library in a one-shot hash and a streaming one that feeds a length prefix and
 * then the value without joining them in a buffer.
 */
#include "zolan_index/sketch/xxh64.hpp"

// The state struct on the stack needs its definition.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace varnoth::zolan_index::sketch {

std::uint64_t xxh64(std::string_view bytes, std::uint64_t seed) { return XXH64(bytes.data(), bytes.size(), seed); }

std::uint64_t hll_hash(std::string_view value) {
    XXH64_state_t state;
    XXH64_reset(&state, 0);
    std::uint64_t n = value.size();
    // Spelled out by shifts so that the hash does not depend on the machine's byte order.
    unsigned char length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(n >> (8 * i));
    XXH64_update(&state, length, sizeof length);
    XXH64_update(&state, value.data(), value.size());
    return XXH64_digest(&state);
}

}  // namespace varnoth::zolan_index::sketch
