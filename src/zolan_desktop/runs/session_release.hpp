// Closing a finished run's embedded session frees every table its steps made, and that takes time
// in proportion: about 50 ms for a 10-million-row table here, a third of the run's own statements.
// The run has written its final row by then, so a session that holds much is closed behind the
// answer, on a thread of its own; a small one is closed at once, as before.
#pragma once
#include <cstdint>
#include <memory>

namespace varnoth::runs {

class RunSession;

// What the session may hold and still be closed on the caller's thread.
inline constexpr std::uint64_t kCloseInlineBytes = 32ull << 20;

// Closes `session` now, or behind the caller when it holds more than kCloseInlineBytes.
void release_run_session(std::shared_ptr<const RunSession> session);

// Waits until every session handed over has been closed; the process also waits at exit, so
// the sessions' private folders are removed.
void wait_for_released_run_sessions();

}  // namespace varnoth::runs
