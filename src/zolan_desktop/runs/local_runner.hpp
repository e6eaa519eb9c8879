// Carrying one local run from "running" to its end: the session it runs on, its cancel token and
// its lock. Shared by submission and by the poll that takes over a run left behind.
#pragma once
#include "runs/local_execution.hpp"

#include <memory>
#include <string>

namespace varnoth {
class KnowledgeBase;
class QueryEngine;
namespace memory {
struct PipelineSpecRow;
}
}  // namespace varnoth

namespace varnoth::runs {

// The run as a saved spec plans it; run_id is left empty.
LocalRun plan_local_run(const memory::PipelineSpecRow& spec);

// Runs `run` (whose lock the caller holds) and returns its status as stored afterwards, so a
// cancel that landed meanwhile reads "cancelled". A spec with a Python step runs whole as one
// PySpark program in a child process. Otherwise the folder engine, or no engine, gives the run a
// fresh run session, and any other engine runs the steps itself.
std::string run_local_pipeline(const KnowledgeBase& kb, std::shared_ptr<const QueryEngine> engine,
                               const LocalRun& run);

}  // namespace varnoth::runs
