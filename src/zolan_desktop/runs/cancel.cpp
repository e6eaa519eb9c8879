#include "runs/cancel.hpp"

#include "memory/pipeline_run_store.hpp"
#include "memory/run_lease_store.hpp"
#include "runs/active_runs.hpp"
#include "runs/run_lock.hpp"
#include "runs/run_log.hpp"
#include "runs/run_metrics.hpp"
#include "runs/run_summary.hpp"

namespace varnoth::runs {

namespace {

// Long enough for a child's TERM, its 5 s of grace and the KILL after it.
constexpr int kStopWaitMs = 15000;

}  // namespace

bool cancel_pipeline_run(const KnowledgeBase& kb, const std::string& run_id) {
    const auto run = memory::get_pipeline_run(kb, run_id);
    if (!run) return false;
    // One conditional write: a run that ended meanwhile keeps its own status.
    if (!memory::mark_pipeline_run_cancelled(kb, run_id)) return false;
    log_run_line(kb, run_id, "warn", "Run cancelled by user");
    // Stop the work itself; an execution in another process sees the status before its next step.
    cancel_active_run(run_id);
    // The lease is freed once the execution has let go of the run (or never held it).
    try {
        if (auto stopped = RunLock::take_within(kb, run_id, kStopWaitMs)) stopped->release_ended();
    } catch (const Error&) {
    }
    finalize_pipeline_run_metrics_quietly(kb, run_id);
    const std::string lease_key = summary_text(run->summary_json, "lease_key");
    if (!lease_key.empty()) {
        try {
            memory::release_pipeline_run_lease(kb, lease_key, run_id);
        } catch (const Error&) {
        }
    }
    return true;
}

}  // namespace varnoth::runs
