#include "common/allocator_settings.hpp"

#include <malloc.h>

namespace varnoth {

void keep_freed_memory_for_reuse() {
    mallopt(M_ARENA_MAX, 1);
    // The byte cap keeps answers and their replies well below this.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace varnoth
