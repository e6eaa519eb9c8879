// HyperLogLog++'s published bias-correction data for precision 14: raw estimates (ascending) and
// the bias measured at each.
#pragma once
#include <array>
#include <cstddef>

namespace varnoth::zolan_index::sketch {

inline constexpr std::size_t kBiasPoints = 201;
extern const std::array<double, kBiasPoints> kRawEstimates;
extern const std::array<double, kBiasPoints> kBiases;

// The first bias at or below the first raw estimate, the last at or above the last one, and
// otherwise the straight line between the two points that enclose `raw`.
double interpolated_bias(double raw);

}  // namespace varnoth::zolan_index::sketch
