#include "runs/run_log.hpp"

#include "memory/pipeline_run_store.hpp"

#include <exception>

namespace varnoth::runs {

void log_run_line(const KnowledgeBase& kb, const std::string& run_id, const char* level, const std::string& message,
                  const std::string& detail_json) {
    try {
        memory::append_pipeline_run_log(kb, run_id, level, message, detail_json);
    } catch (const std::exception&) {
        // Dropped: the run goes on.
    }
}

}  // namespace varnoth::runs
