// The end of a run whose execution stopped on an error, on whichever road carried it (submission,
// or the poll that took a run over): it is marked "failed" when still queued or running, the error
// is logged, a self-healing proposal is queued and its lease is freed. A run left "running" would
// be run again by every poll.
#pragma once
#include <string>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::runs {

struct FailedRun {
    std::string run_id;
    std::string pipeline_id;
    std::string lease_key;  // "" when it holds none
};

// Each step is tried on its own, so one the store refuses leaves the others to run; the log line
// is `what` followed by the error.
void fail_run_on_error(const KnowledgeBase& kb, const FailedRun& run, const std::string& what,
                       const std::string& error);

// "schema_mismatch", "missing_column" or "runtime_failure" by the words of a failure.
std::string classify_run_failure(const std::string& error);

}  // namespace varnoth::runs
