#include "common/allocator_settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <sys/resource.h>

namespace {

long page_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Writes `bytes` at `block` in a way the compiler keeps (it may drop a block that is only
// written and freed).
void write_whole(char* block, size_t bytes) {
    std::memset(block, 1, bytes);
    asm volatile("" : : "r"(block) : "memory");
}

// Page faults while a fresh block of `bytes` is allocated and written whole.
long faults_writing_a_block(size_t bytes) {
    const long before = page_faults();
    auto* block = static_cast<char*>(std::malloc(bytes));
    write_whole(block, bytes);
    const long faults = page_faults() - before;
    std::free(block);
    return faults;
}

}  // namespace

// The room is memory already written: a block taken from it faults on none of its 1,024 pages,
// where one past it faults on each. (This changes the process's allocator settings, as main()
// does in the application.)
TEST(AllocatorSettings, WarmRoomIsMemoryAlreadyWritten) {
    varnoth::keep_freed_memory_for_reuse();
    constexpr size_t kBlock = 4 << 20;
    varnoth::warm_heap_room(2 * kBlock);
    EXPECT_LT(faults_writing_a_block(kBlock), 64);
    // Past what was warmed, and held so it cannot be reused: new pages, each faulting.
    auto* held = static_cast<char*>(std::malloc(3 * kBlock));
    write_whole(held, 3 * kBlock);
    EXPECT_GT(faults_writing_a_block(kBlock), 512);
    std::free(held);
}
