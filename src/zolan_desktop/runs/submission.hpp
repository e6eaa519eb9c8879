// Submitting a saved pipeline: plan it, take the lease of its write target, record the queued
// run, and carry it to its target. A local run ends before this returns.
#pragma once
#include "common/json.hpp"
#include "runs/run_engine.hpp"

#include <memory>
#include <optional>
#include <string>

namespace varnoth {
class KnowledgeBase;
class QueryEngine;
class SecretStore;
}  // namespace varnoth

namespace varnoth::runs {

struct PipelineRunSubmitOutcome {
    std::string run_id;
    std::string status;
    std::string pipeline_id;
    std::optional<std::string> external_job_id;
    std::optional<Json> dry_run_report;

    // dry_run_report is left out when absent; external_job_id is then null.
    Json to_json() const;
};

// `engine` is the active engine at submission; without one the run gets an empty scratch folder
// engine. A pipeline that names its connection is refused (RunRefused, nothing written) unless
// the engine was built from it. The keychain, when given, completes a remote target's
// configuration with its secrets. A dispatch failure marks the run "failed", logs it, queues a
// self-healing proposal, frees the lease and is thrown again.
PipelineRunSubmitOutcome submit_pipeline_run_execution(const KnowledgeBase& kb, RunEngine engine,
                                                       const std::string& pipeline_id,
                                                       const std::string& run_target_id,
                                                       SecretStore* keychain = nullptr);

}  // namespace varnoth::runs
