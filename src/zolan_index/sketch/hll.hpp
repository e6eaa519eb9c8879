// The distinct counter: HyperLogLog++ at precision 14 with a sparse precision of 25, hashed with
// XXH64. It departs from the published algorithm in three fixed ways that stored sketches rely
// on: linear counting over 2^24 slots while sparse, a merge that keeps every distinct code (two
// codes of one index with different ranks both stay), and a bias interpolated between the two
// enclosing table points rather than from nearest neighbours.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::zolan_index::sketch {

inline constexpr std::uint8_t kPrecision = 14;
inline constexpr std::uint64_t kRegisterCount = 16384;
inline constexpr std::uint64_t kSparseSlotCount = 16777216;  // 2^24
inline constexpr std::uint64_t kSparseLimit = 13107;
inline constexpr std::uint64_t kRegisterWords = 3277;  // five 6-bit registers per word

// Merged sparse codes: ascending, each once, as LEB128 deltas (the first from 0).
struct SparseList {
    std::uint64_t code_count = 0;
    std::uint32_t last_code = 0;  // the base of the next delta; 0 when empty
    std::string delta_bytes;

    static SparseList from_codes(const std::vector<std::uint32_t>& ascending);
    // The codes, or nothing when the bytes are not a well-formed ascending list that matches
    // the count and the last code.
    std::optional<std::vector<std::uint32_t>> codes() const;

    bool operator==(const SparseList&) const = default;
};

struct Registers {
    std::vector<std::uint32_t> words = std::vector<std::uint32_t>(kRegisterWords, 0);
    std::uint64_t register_count = kRegisterCount;
    std::uint64_t zero_count = kRegisterCount;

    unsigned get(std::uint32_t j) const;
    // Raises register j to rho when rho is larger, counting the zero registers left.
    void raise(std::uint32_t j, unsigned rho);

    bool operator==(const Registers&) const = default;
};

struct Hll {
    std::vector<std::uint32_t> pending;  // codes not yet merged: ascending, each once
    SparseList sparse;
    std::optional<Registers> registers;  // present once dense; then pending and sparse are empty

    void insert(std::string_view value);
    // Works on a copy: the counter itself is never merged by an estimate.
    std::uint64_t estimate() const;
    bool dense() const { return registers.has_value(); }

    bool operator==(const Hll&) const = default;

private:
    void insert_hash(std::uint64_t h);
    void merge();
    void to_dense(const std::vector<std::uint32_t>& codes);
};

// Truncation toward zero into the u64 range: negative (or NaN) gives 0, too large the maximum.
std::uint64_t clamp_to_u64(double estimate);

}  // namespace varnoth::zolan_index::sketch
