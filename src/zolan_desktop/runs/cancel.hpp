// Cancelling a run that has not ended: its work is stopped, it becomes "cancelled", says so in its
// log and frees the write target's lease.
#pragma once
#include <string>

namespace varnoth {
class KnowledgeBase;
class SecretStore;
}

namespace varnoth::runs {

// False when the run does not exist or has already ended; nothing is written then. A remote run
// with a job id first asks its service once to stop the job (the keychain completes the target's
// configuration); a stop that fails is logged and the run is cancelled all the same.
bool cancel_pipeline_run(const KnowledgeBase& kb, SecretStore& keychain, const std::string& run_id);

}  // namespace varnoth::runs
