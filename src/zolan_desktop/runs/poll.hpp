// Polling a run: a run that has ended is returned as it is; a local run still queued or running is
// executed here, unless a live execution (in this or another process) holds its lock, in which
// case it is returned untouched. Every poll stamps last_polled_at.
#pragma once
#include "memory/rows/pipeline_run_rows.hpp"

#include <memory>
#include <string>

namespace varnoth {
class KnowledgeBase;
class QueryEngine;
}  // namespace varnoth

namespace varnoth::runs {

// Throws Error "pipeline run not found", or the error of planning or local execution.
memory::PipelineRunRow poll_pipeline_run(const KnowledgeBase& kb, std::shared_ptr<const QueryEngine> engine,
                                         const std::string& run_id);

}  // namespace varnoth::runs
