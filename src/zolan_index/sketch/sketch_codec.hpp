// The stored byte form of the two sketches: fixed-width little-endian fields, texts and lists
// prefixed with a u64 length, an optional value behind a 0/1 byte. The pending codes are written
// ascending. Decoding checks the layout and the fixed parameters and throws Error on anything
// else, so a corrupted row is reported instead of summarised.
#pragma once
#include "zolan_index/sketch/column_sketch.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace varnoth::zolan_index::sketch {

using Blob = std::vector<std::uint8_t>;

Blob encode(const ColumnSketch& sketch);
Blob encode(const ColumnFreq& freq);

ColumnSketch decode_column_sketch(std::string_view blob);
ColumnFreq decode_column_freq(std::string_view blob);

inline std::string_view blob_view(const Blob& blob) {
    return {reinterpret_cast<const char*>(blob.data()), blob.size()};
}

}  // namespace varnoth::zolan_index::sketch
