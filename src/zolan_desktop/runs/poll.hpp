// Polling a run: a run that has ended is returned as it is; a local run still queued or running is
// executed here, unless a live execution (in this or another process) holds its lock, in which
// case it is returned untouched, or its pipeline names a connection the engine was not built
// from, which is refused (RunRefused) with the run left as it was. Every poll stamps
// last_polled_at.
#pragma once
#include "memory/rows/pipeline_run_rows.hpp"
#include "runs/run_engine.hpp"

#include <memory>
#include <string>

namespace varnoth {
class KnowledgeBase;
class QueryEngine;
class SecretStore;
}  // namespace varnoth

namespace varnoth::runs {

// A remote run asks its service how its job stands and moves to its final status when the job
// has ended (lease freed, metrics, publish on success; a run whose stop Cancel had the service take
// ends "cancelled" whatever the final state). The keychain completes the target's
// configuration. Throws Error "pipeline run not found", the error of planning, or the remote
// reader's error (the run then stays as it was); or the error of a local execution, which first
// ends the run "failed" with it, logged, and frees its lease.
memory::PipelineRunRow poll_pipeline_run(const KnowledgeBase& kb, SecretStore& keychain,
                                         RunEngine engine, const std::string& run_id);

}  // namespace varnoth::runs
