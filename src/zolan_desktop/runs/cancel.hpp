// Cancelling a run that has not ended: its work is stopped, it becomes "cancelled", says so in its
// log and frees the write target's lease. A remote job keeps the lease until its service reports
// it ended, so that no other run writes the same target while it may still be writing.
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

// The service took the stop request but the job may write until it has stopped: logged, marked
// on the run's summary (kRemoteStoppingKey), and the run left running for the poll to end.
class RemoteStopPending : public Error {
public:
    using Error::Error;
};

// The summary key of a run whose stop the service took; the poll then ends the run "cancelled"
// at whatever final state the job reaches.
inline constexpr const char* kRemoteStoppingKey = "remote_stopping";

// False when the run does not exist or has already ended; nothing is written then. A remote run
// with a job id first asks its service once to stop the job (the keychain completes the target's
// configuration). A stop the service takes throws RemoteStopPending, and the first stop that
// fails throws RemoteStopFailed: either way the run keeps its status and lease, and the poll ends
// both when the service reports the job ended. A later cancel after a stop that was taken, or one
// that fails to stop the job again, cancels the run and frees the lease all the same, saying so
// in the log.
bool cancel_pipeline_run(const KnowledgeBase& kb, SecretStore& keychain, const std::string& run_id);

}  // namespace varnoth::runs
