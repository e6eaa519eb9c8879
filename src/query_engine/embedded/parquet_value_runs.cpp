/*
 * Decodes the RLE/bit-packed hybrid and DELTA_BINARY_PACKED from a byte view, handing values to a
 * callback instead of collecting them. Both decoders move one Bytes cursor forward: varint and
 * zigzag read headers, take cuts out the packed bytes, and unpack picks values from that slice.
 * The stated counts come from the data, so they are bounded by the limit or by the bytes present
 * before they drive a loop.
 */
#include "query_engine/embedded/parquet_value_runs.hpp"

#include <algorithm>

namespace varnoth::embedded {
namespace {

class Bytes {
public:
    explicit Bytes(std::string_view data) : data_(data) {}
    // Least significant seven bits first: 0xAC 0x02 gives 0x2C + (2 << 7) = 300. Fails when the
    // data ends before a byte without the high bit, or after ten bytes that all carry it.
    bool varint(uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (at_ == data_.size()) return false;
            const auto b = static_cast<uint8_t>(data_[at_++]);
            value |= static_cast<uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    bool zigzag(int64_t& value) {
        uint64_t u = 0;
        if (!varint(u)) return false;
        // The low bit is the sign: 4 gives 2, and 3 gives 1 XOR all ones = -2. Unsigned arithmetic
        // makes the mask without signed overflow.
        value = static_cast<int64_t>((u >> 1) ^ (~(u & 1) + 1));
        return true;
    }
    // The next `n` bytes, or fewer at the end.
    std::string_view take(uint64_t n) {
        // at_ stays at or below the size, so the subtraction cannot wrap, and the minimum is taken
        // in 64 bits before narrowing to size_t.
        const size_t count = static_cast<size_t>(std::min<uint64_t>(n, data_.size() - at_));
        const std::string_view out = data_.substr(at_, count);
        at_ += count;
        return out;
    }
    size_t at() const { return at_; }
    bool done() const { return at_ == data_.size(); }

private:
    std::string_view data_;
    size_t at_ = 0;
};

// Value `i` of `width` bits packed little-endian from the first bit of `packed` (past its end: 0).
uint64_t unpack(std::string_view packed, int width, uint64_t i) {
    uint64_t value = 0;
    // Values may straddle bytes: width 3, index 2 starts at bit 6 and takes bits 6 and 7 of byte
    // 0, then bit 0 of byte 1.
    const uint64_t first = i * static_cast<uint64_t>(width);
    for (int b = 0; b < width; ++b) {
        const uint64_t bit = first + static_cast<uint64_t>(b);
        if (bit / 8 >= packed.size()) break;
        value |= static_cast<uint64_t>((static_cast<uint8_t>(packed[bit / 8]) >> (bit % 8)) & 1) << b;
    }
    return value;
}

}  // namespace

bool read_hybrid_runs(std::string_view data, int bit_width, uint64_t limit,
                      const std::function<void(uint32_t, uint64_t)>& run) {
    if (bit_width < 0 || bit_width > 32) return false;
    Bytes in(data);
    // A repeated value is stored in whole bytes: width 9 takes 2, width 0 takes none.
    const uint64_t value_bytes = static_cast<uint64_t>(bit_width + 7) / 8;
    uint64_t left = limit;
    while (left > 0 && !in.done()) {
        uint64_t header = 0;
        if (!in.varint(header)) return false;
        if (header & 1) {
            // Groups of eight values; a group cut short at the data's end holds what is there.
            const uint64_t groups = header >> 1;
            // Dividing by 32, the largest width, keeps both groups * 8 and groups * bit_width from
            // overflowing; a larger count saturates and is cut by the other bounds.
            const uint64_t stated = groups > UINT64_MAX / 32 ? UINT64_MAX : groups * 8;
            const std::string_view packed = in.take(groups > UINT64_MAX / 32 ? UINT64_MAX : groups * static_cast<uint64_t>(bit_width));
            // Eight values of w bits fill w bytes. One group of width 3 states 8 values in 3
            // bytes; if 2 bytes remain, 16 / 3 leaves 5 whole values. Width 0 has no bytes to
            // count and must not be divided by.
            const uint64_t there = bit_width == 0 ? stated : packed.size() * 8 / static_cast<uint64_t>(bit_width);
            const uint64_t count = std::min({stated, there, left});
            if (bit_width == 0) {
                if (count) run(0, count);
            } else {
                for (uint64_t i = 0; i < count; ++i) run(static_cast<uint32_t>(unpack(packed, bit_width, i)), 1);
            }
            left -= count;
        } else {
            const std::string_view bytes = in.take(value_bytes);
            if (bytes.size() < value_bytes) return false;
            uint32_t value = 0;
            for (size_t b = 0; b < bytes.size(); ++b) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[b])) << (8 * b);
            const uint64_t count = std::min(header >> 1, left);
            if (count) run(value, count);
            left -= count;
        }
    }
    return true;
}

// The zero test comes first because the divisions after it need a divisor. 128 values in 4
// miniblocks gives 32 each and passes; 8 miniblocks gives 16 each and does not.
bool delta_shape_readable(const DeltaRun& run) {
    return run.miniblocks > 0 && run.block_size % 128 == 0 && run.block_size % run.miniblocks == 0 &&
           (run.block_size / run.miniblocks) % 32 == 0;
}

// Early returns leave `read` false and `bytes` 0, while `header` tells whether the four header
// numbers were read.
DeltaRun read_delta_binary_packed(std::string_view data, const std::function<void(int64_t)>* value) {
    DeltaRun run;
    Bytes in(data);
    int64_t current = 0;
    if (!in.varint(run.block_size) || !in.varint(run.miniblocks) || !in.varint(run.values) || !in.zigzag(current))
        return run;
    run.header = true;
    if (!delta_shape_readable(run)) return run;
    const uint64_t per_miniblock = run.block_size / run.miniblocks;
    uint64_t left = run.values;
    // The first value sits in the header itself, so a run of one value has no block after it.
    if (left > 0) {
        if (value) (*value)(current);
        --left;
    }
    while (left > 0) {
        int64_t min_delta = 0;
        if (!in.zigzag(min_delta)) return run;
        const std::string_view widths = in.take(run.miniblocks);
        if (widths.size() < run.miniblocks) return run;
        for (uint64_t m = 0; m < run.miniblocks && left > 0; ++m) {
            const int width = static_cast<uint8_t>(widths[m]);
            if (width > 64) return run;
            // A miniblock is padded to its full length even when fewer values are left, so all its
            // bytes are passed over: 32 values of width 5 take 20. The shape check makes the
            // division by 8 exact.
            const std::string_view packed = in.take(per_miniblock * static_cast<uint64_t>(width) / 8);
            const uint64_t count = std::min(per_miniblock, left);
            left -= count;
            // Skipped only after the cursor and `left` have moved, so `bytes` comes out the same
            // with or without a callback.
            if (!value) continue;
            for (uint64_t i = 0; i < count; ++i) {
                // Added as unsigned so that overflow wraps instead of being undefined. From 7, a
                // minimum delta of -2 and a packed 5 give 10.
                current = static_cast<int64_t>(static_cast<uint64_t>(current) + static_cast<uint64_t>(min_delta) +
                                               unpack(packed, width, i));
                (*value)(current);
            }
        }
    }
    run.read = true;
    run.bytes = in.at();
    return run;
}

}  // namespace varnoth::embedded
