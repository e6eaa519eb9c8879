// The DuckDB handles of a query that was interrupted (a time-out, a user's cancel). DuckDB's call
// can return while its own workers are still finishing the query's tasks (recording the interrupt
// in its executor), and closing the connection or freeing the statement then frees what they
// still use: the process ended by a segmentation fault. Such handles are therefore kept, untouched,
// for a grace time and closed afterwards on a thread of their own; the database they belong to
// stays open as long as any of its connections does.
#pragma once
#include <chrono>
#include <memory>

namespace varnoth::embedded {

inline constexpr std::chrono::seconds kInterruptedQueryGrace{10};

// Takes over `handles` (a connection with its statement and result, in any holder whose
// destruction closes them) and destroys them kInterruptedQueryGrace from now.
void retire_interrupted_query(std::shared_ptr<void> handles);

}  // namespace varnoth::embedded
