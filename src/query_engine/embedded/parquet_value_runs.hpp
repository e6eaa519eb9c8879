// The two integer encodings of Parquet's pages that the decode bound reads values through: the
// RLE/bit-packed hybrid (dictionary indices) and DELTA_BINARY_PACKED (the lengths of
// DELTA_BYTE_ARRAY's prefixes and suffixes). Both read what is there and stop at the data's end.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

namespace varnoth::embedded {

// Calls `run(value, count)` for the hybrid's runs of `bit_width`-bit values, `limit` values in all
// at most. Returns false when the data is malformed (a width past 32, a run past the data).
bool read_hybrid_runs(std::string_view data, int bit_width, uint64_t limit,
                      const std::function<void(uint32_t value, uint64_t count)>& run);

// A DELTA_BINARY_PACKED run: its header, and the bytes it took.
struct DeltaRun {
    bool header = false;  // its header read
    bool read = false;    // and its values, in a shape they can be read in
    uint64_t block_size = 0;
    uint64_t miniblocks = 0;
    uint64_t values = 0;  // as its header states
    size_t bytes = 0;
};

// Whether a run's blocks divide into miniblocks of whole groups of 32 values, the shape the engine
// unpacks.
bool delta_shape_readable(const DeltaRun& run);

// Reads the run at the start of `data`, its values handed to `value` when one is given and stepped
// over otherwise.
DeltaRun read_delta_binary_packed(std::string_view data, const std::function<void(int64_t)>* value);

}  // namespace varnoth::embedded
