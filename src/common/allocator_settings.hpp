// The process's rules for its own memory (not DuckDB's data, which has its own allocator).
#pragma once
#include <cstddef>

namespace varnoth {

// Keeps freed memory where the next allocation finds it. A query's answer text and the poll reply
// carrying it are hundreds of kilobytes; taken from memory the process never touched, every 4 KB
// page costs a fault (about 0.5 ms for a 10,000-row answer here), whereas memory an earlier reply
// freed is ready at once. So every thread allocates from one pool (a reply is freed by another
// thread than the one that wrote it, and a thread's own pool would keep it from the next answer),
// large blocks come from that pool rather than from mappings made and unmapped at every use, and
// freed memory goes back to the system only past 64 MB. Threads that allocated before this call
// keep pools of their own that later threads may be handed: call it first thing in main().
void keep_freed_memory_for_reuse();

// Makes sure the pool holds at least `bytes` of free memory the process has already written to,
// by taking a block of that size, writing to each of its pages and freeing it. Memory kept for
// good (a finished job's answer) is new memory each time; the next answer would otherwise pay
// for it in page faults, which cost about 25 us each on a virtual machine. Call it off the path
// anyone waits on: the first use of a page costs the same here. Blocks past the mapping
// threshold would go back to the system on free, and without keep_freed_memory_for_reuse() so
// would every large block: nothing is done then.
void warm_heap_room(size_t bytes);

}  // namespace varnoth
