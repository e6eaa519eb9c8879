// What every target on the embedded engine does first: the app's log lines quietened (they would
// cost more than most inputs take to read), and the engine kept under the fuzzer's own memory cap
// (2 GB) with few threads, since the targets run four or more at once.
#pragma once
#include "support/fuzz_input.hpp"

#include <cstdlib>

namespace varnoth::fuzz {

inline void start_embedded_target() {
    quiet_logs();
    setenv("VARNOTH_EMBEDDED_MEMORY_LIMIT", "1GB", 0);
    setenv("VARNOTH_EMBEDDED_THREADS", "2", 0);
}

}  // namespace varnoth::fuzz
