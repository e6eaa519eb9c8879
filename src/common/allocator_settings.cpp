#include "common/allocator_settings.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>

namespace varnoth {

namespace {
constexpr size_t kMmapThreshold = 32 << 20;
// Without the settings above, large blocks are mappings unmapped on free: nothing to keep warm.
std::atomic<bool> g_kept{false};
}  // namespace

void keep_freed_memory_for_reuse() {
    mallopt(M_ARENA_MAX, 1);
    // The byte cap keeps answers and their replies well below this.
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    g_kept = true;
}

void warm_heap_room(size_t bytes) {
    if (!g_kept || bytes == 0 || bytes >= kMmapThreshold) return;
    // Volatile, or the compiler may drop the writes together with the block. A page written
    // before costs tens of nanoseconds, so a pool that already has the room makes this cheap.
    auto* block = static_cast<volatile char*>(std::malloc(bytes));
    if (!block) return;
    for (size_t i = 0; i < bytes; i += 4096) block[i] = 0;
    std::free(const_cast<char*>(block));
}

}  // namespace varnoth
