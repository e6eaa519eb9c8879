// The stack every thread of the process gets, whatever the user's limits: DuckDB's readers recurse
// once a level of the data they detect (JSON nesting, above all), and the bound on that nesting is
// set from what this stack was measured to hold. Without it a thread gets the soft stack limit
// (8 MiB by default), or 2 MiB under `ulimit -s unlimited`.
#pragma once
#include <cstddef>

namespace varnoth {

// Reserved address space; only the pages a thread touches are memory.
inline constexpr std::size_t kWorkThreadStackBytes = std::size_t{32} << 20;

// Makes kWorkThreadStackBytes the stack of every thread started from now on without a size of its
// own (std::thread, DuckDB's workers, the HTTP servers' threads). Call it before the first thread
// starts; calling it again does nothing. A failure is logged and leaves the system's default.
void use_work_thread_stacks();

}  // namespace varnoth
