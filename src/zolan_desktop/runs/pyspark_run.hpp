// A local run with Python steps: the whole pipeline compiled to one PySpark program and run by
// the system's Python in a child process, its output copied line by line into the run's log.
#pragma once
#include "query_engine/cancel_token.hpp"
#include "runs/local_execution.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::runs {

// "succeeded" or "failed"; every failure is a log line, never an error. A cancel sends TERM to
// the child's process group, then KILL after 5 seconds.
std::string run_local_pyspark_pipeline(const KnowledgeBase& kb, const LocalRun& run, const CancelToken& cancel);

// The interpreters to try: the preferred one (trimmed) when not empty, then "python3" and
// "python", each once.
std::vector<std::string> python_candidates(const std::optional<std::string>& preferred);

// Whether a standard-error line reads as an error.
bool line_looks_like_error(std::string_view line);

}  // namespace varnoth::runs
