// XXH64 from Debian's libxxhash, and the two ways the sketches feed it.
#pragma once
#include <cstdint>
#include <string_view>

namespace varnoth::zolan_index::sketch {

std::uint64_t xxh64(std::string_view bytes, std::uint64_t seed);

// The distinct counter's hash: seed 0 over the 8-byte little-endian length, then the bytes, so a
// value's length is part of what is hashed.
std::uint64_t hll_hash(std::string_view value);

}  // namespace varnoth::zolan_index::sketch
