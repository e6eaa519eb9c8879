// Cancelling a run that has not ended: it becomes "cancelled", says so in its log and frees the
// write target's lease.
#pragma once
#include <string>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::runs {

// False when the run does not exist or has already ended; nothing is written then.
bool cancel_pipeline_run(const KnowledgeBase& kb, const std::string& run_id);

}  // namespace varnoth::runs
