// The count-min sketch: 4 rows of 2048 saturating u32 counters, one XXH64 seed per row.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace varnoth::zolan_index::sketch {

inline constexpr std::size_t kCountMinDepth = 4;
inline constexpr std::size_t kCountMinWidth = 2048;
inline constexpr std::array<std::uint64_t, kCountMinDepth> kCountMinSeeds = {
    0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull, 0x94D049BB133111EBull, 0x2545F4914F6CDD1Dull};

struct CountMin {
    std::vector<std::uint32_t> counters = std::vector<std::uint32_t>(kCountMinDepth * kCountMinWidth, 0);

    // The value's counter position in row r (0..3), over the whole counter list.
    static std::size_t position(std::string_view value, std::size_t row);
    // Counters stop at 4294967295 rather than wrap.
    void observe(std::string_view value);
    std::uint32_t estimate(std::string_view value) const;

    bool operator==(const CountMin&) const = default;
};

}  // namespace varnoth::zolan_index::sketch
