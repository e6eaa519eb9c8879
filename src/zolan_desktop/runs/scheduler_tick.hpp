// One tick of the pipeline scheduler: every schedule whose pipeline is due (nothing in flight, no
// successful run within its cron interval) gets a run on the seeded local target. Ticks keep no
// state; what they know of earlier runs they read from the runs table.
#pragma once
#include "runs/submission.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {
class KnowledgeBase;
class QueryEngine;
}  // namespace varnoth

namespace varnoth::runs {

struct ScheduleEntry {
    std::string pipeline_id;
    std::string cron;
};

// The `schedulesJson` text: an array of {"pipelineId", "cron"} objects (or two-element arrays).
// Throws InvalidInput with the reader's message: "missing field `cron`", "duplicate field `cron`",
// "invalid type: ..., expected struct ScheduleEntry".
std::vector<ScheduleEntry> read_schedule_entries(std::string_view text);

// Returns the pipeline ids started, in entry order; `started` is told of each run. A tick that
// another tick (thread or process) is already handling for the same pipeline skips it. A due
// pipeline whose submission is refused (it names a connection that is not the active engine)
// gets one "failed" run that carries the reason; later ticks refused for the same reason add
// nothing, so a schedule left on while another engine is active does not fill the run list.
std::vector<std::string> tick_pipeline_scheduler(const KnowledgeBase& kb, const RunEngine& engine,
                                                 const std::vector<ScheduleEntry>& entries,
                                                 const std::function<void(const PipelineRunSubmitOutcome&)>& started);

}  // namespace varnoth::runs
