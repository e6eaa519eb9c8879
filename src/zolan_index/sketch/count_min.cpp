/*
 * Counts byte strings approximately by raising one counter in each row and reading back the
 * smallest of them.
 */
#include "zolan_index/sketch/count_min.hpp"

#include "zolan_index/sketch/xxh64.hpp"

#include <algorithm>
#include <limits>

namespace varnoth::zolan_index::sketch {

std::size_t CountMin::position(std::string_view value, std::size_t row) {
    // Rows lie one after another: row 2 with a remainder of 5 gives 2 * 2048 + 5 = 4101.
    return row * kCountMinWidth + static_cast<std::size_t>(xxh64(value, kCountMinSeeds[row]) % kCountMinWidth);
}

void CountMin::observe(std::string_view value) {
    for (std::size_t row = 0; row < kCountMinDepth; ++row) {
        std::uint32_t& counter = counters[position(value, row)];
        if (counter != std::numeric_limits<std::uint32_t>::max()) ++counter;
    }
}

std::uint32_t CountMin::estimate(std::string_view value) const {
    std::uint32_t least = std::numeric_limits<std::uint32_t>::max();
    // Colliding values can only add to a counter, so the smallest is closest to the true count.
    for (std::size_t row = 0; row < kCountMinDepth; ++row) least = std::min(least, counters[position(value, row)]);
    return least;
}

}  // namespace varnoth::zolan_index::sketch
