// A run's log lines as the run paths write them: a line that cannot be stored never stops a run.
#pragma once
#include <string>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::runs {

void log_run_line(const KnowledgeBase& kb, const std::string& run_id, const char* level, const std::string& message,
                  const std::string& detail_json = "{}");

}  // namespace varnoth::runs
