/*
 * Closes a failed run through a series of store writes: status, log line, self-healing proposal
 * and, when the run has a lease key, the lease release. Each write goes through one wrapper that
 * turns a std::exception into a warning, so the next is still attempted and the caller keeps its
 * original error. The proposal is labelled with a failure class found by searching the error text
 * for keywords.
 */
#include "runs/failed_run.hpp"

#include "common/json.hpp"
#include "common/log.hpp"
#include "memory/pipeline_run_store.hpp"
#include "memory/proposal_store.hpp"
#include "memory/run_lease_store.hpp"
#include "runs/run_log.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace varnoth::runs {

namespace {

// The run is already failing with a better error: a step that fails too is only logged.
template <class F>
void quietly(const char* step, const std::string& run_id, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        log::warn("runs", std::string(step) + " of failed run " + run_id + " did not happen: " + e.what());
    }
}

void propose_self_healing(const KnowledgeBase& kb, const FailedRun& run, const std::string& error) {
    const std::string failure_class = classify_run_failure(error);
    const Json actions = Json::array({"retry", "quarantine", "backfill"});
    memory::UnifiedProposalDraft draft;
    // Built from the run and the failure class alone, so two differently worded missing-column
    // errors of run r1 both give "selfheal:r1:missing_column".
    draft.request_id = "selfheal:" + run.run_id + ":" + failure_class;
    draft.kind = "pipeline_node";
    draft.title = "Self-healing proposal from failed pipeline run";
    draft.risk_tier = "high";
    draft.priority = 98;
    draft.owner = "pipeline_runtime";
    draft.source_tool = "pipeline.propose_patch";
    draft.source_run_id = run.run_id;
    draft.before_json = Json{{"runId", run.run_id}, {"pipelineId", run.pipeline_id}, {"status", "failed"},
                             {"failureClass", failure_class}}
                            .dump();
    // The full error text is carried here as the patch notes; the before state above holds just
    // its class.
    draft.proposed_json =
        Json{{"recoverActions", actions},
             {"patch", {{"type", "pipeline.propose_patch"}, {"failureClass", failure_class}, {"notes", error}}}}
            .dump();
    draft.after_preview_json =
        Json{{"statusIfApproved", "queued_for_retry_or_quarantine"}, {"recoverActions", actions}}.dump();
    draft.critic_reasons_json = Json::array({"self_healing_candidate"}).dump();
    draft.cost_preview_json = Json{{"usd_proxy", 0.05}, {"seconds_estimate", 30}}.dump();
    memory::enqueue_unified_proposal(kb, draft);
}

}  // namespace

std::string classify_run_failure(const std::string& error) {
    std::string lower = error;
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes of non-ASCII text can be where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Tested first, so an error with both words, such as "Column id not in schema", is a
    // "schema_mismatch".
    if (lower.find("schema") != std::string::npos) return "schema_mismatch";
    if (lower.find("column") != std::string::npos) return "missing_column";
    return "runtime_failure";
}

void fail_run_on_error(const KnowledgeBase& kb, const FailedRun& run, const std::string& what,
                       const std::string& error) {
    quietly("The status", run.run_id, [&] { memory::mark_pipeline_run_failed(kb, run.run_id); });
    quietly("The log line", run.run_id,
            [&] { log_run_line(kb, run.run_id, "error", what + error, Json{{"error", error}}.dump()); });
    quietly("The self-healing proposal", run.run_id, [&] { propose_self_healing(kb, run, error); });
    // The lease goes last, so the write target is not given up before the status change has been
    // attempted. An empty key means there is nothing to release.
    if (!run.lease_key.empty())
        quietly("The lease release", run.run_id,
                [&] { memory::release_pipeline_run_lease(kb, run.lease_key, run.run_id); });
}

}  // namespace varnoth::runs
