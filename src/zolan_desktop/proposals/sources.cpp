/*
 * Supplies the time and 128-bit random values, from a replacement function when one is set and
 * from the system otherwise. One mutex guards both replacements.
 */
#include "proposals/sources.hpp"

#include "common/crypto.hpp"
#include "common/time.hpp"

#include <cstring>
#include <mutex>

namespace varnoth::proposals {
namespace {

std::mutex g_mutex;
Clock g_clock;
RandomSource g_random;

}  // namespace

std::int64_t now_ms() {
    // The function is copied under the lock and called after it is released, so a replacement
    // clock may itself call set_clock without deadlocking.
    Clock clock;
    {
        std::lock_guard lock(g_mutex);
        clock = g_clock;
    }
    return clock ? clock() : time::now_unix_ms();
}

std::string random_hex128() {
    RandomSource source;
    {
        std::lock_guard lock(g_mutex);
        source = g_random;
    }
    std::array<std::uint8_t, 16> bytes{};
    if (source) {
        bytes = source();
    } else {
        const std::string drawn = crypto::random_bytes(bytes.size());
        std::memcpy(bytes.data(), drawn.data(), bytes.size());
    }
    // Two digits per byte: 16 bytes give 32.
    return crypto::to_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void set_clock(Clock clock) {
    std::lock_guard lock(g_mutex);
    g_clock = std::move(clock);
}

void set_random_source(RandomSource source) {
    std::lock_guard lock(g_mutex);
    g_random = std::move(source);
}

}  // namespace varnoth::proposals
