// Cancelling a run that has not ended: its work is stopped, it becomes "cancelled", says so in its
// log and frees the write target's lease. A remote job that could not be stopped keeps the lease,
// so that no other run writes the same target while it may still be writing.
#pragma once
#include "common/error.hpp"

#include <string>

namespace varnoth {
class KnowledgeBase;
class SecretStore;
}

namespace varnoth::runs {

// The stop request of a remote run failed (the service unreachable, an answer outside 2xx, the
// run target unreadable): logged, marked on the run's summary, and the run left as it was.
class RemoteStopFailed : public Error {
public:
    using Error::Error;
};

// False when the run does not exist or has already ended; nothing is written then. A remote run
// with a job id first asks its service once to stop the job (the keychain completes the target's
// configuration). The first stop that fails throws RemoteStopFailed: the run keeps its status and
// lease, and the poll ends both when the service reports the job ended. A later cancel that fails
// to stop the job again cancels the run and frees the lease all the same, saying so in the log.
bool cancel_pipeline_run(const KnowledgeBase& kb, SecretStore& keychain, const std::string& run_id);

}  // namespace varnoth::runs
