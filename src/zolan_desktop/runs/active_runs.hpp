// The cancel tokens of the local runs executing in this process, by run id, so that a cancel
// stops the work itself (the engine's interrupt, a child's process group) rather than only the row.
#pragma once
#include "query_engine/cancel_token.hpp"

#include <string>

namespace varnoth::runs {

// Registers the token of a run for the lifetime of this object.
class ActiveRun {
public:
    ActiveRun(std::string run_id, CancelToken token);
    ~ActiveRun();
    ActiveRun(const ActiveRun&) = delete;
    ActiveRun& operator=(const ActiveRun&) = delete;

private:
    std::string run_id_;
};

// Cancels the token of a run executing here; false when none is.
bool cancel_active_run(const std::string& run_id);

}  // namespace varnoth::runs
