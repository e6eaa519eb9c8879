// The clock and the random source behind decision keys and generated ids. Both can be replaced
// (tests pin the time and the random value); an empty function restores the system's own.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace varnoth::proposals {

using Clock = std::function<std::int64_t()>;
using RandomSource = std::function<std::array<std::uint8_t, 16>()>;

// Milliseconds since the Unix epoch.
std::int64_t now_ms();
// A random 128-bit value as exactly 32 lower-case hexadecimal digits.
std::string random_hex128();

void set_clock(Clock clock);
void set_random_source(RandomSource source);

}  // namespace varnoth::proposals
