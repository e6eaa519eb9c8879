// The Run and Dry-run actions of the pipelines screen: a dry run records a run of the stored
// pipeline under its lease without executing anything; a real run is submitted to a run target
// and returns the data-quality reports that run wrote.
#pragma once
#include "common/json.hpp"
#include "memory/rows/pipeline_run_rows.hpp"
#include "runs/run_engine.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {
class KnowledgeBase;
class QueryEngine;
class SecretStore;
}  // namespace varnoth

namespace varnoth::runs {

struct Phase3RunOutcome {
    std::string run_id;
    std::string status;
    bool dry_run = false;
    std::vector<memory::DqRunReportRow> dq_reports;
    std::optional<Json> dry_run_report;

    // dry_run_report is left out when absent.
    Json to_json() const;
};

// A dry run ignores the engine and the run target; a real run defaults to "rt_local_stub" (the
// keychain, when given, completes a remote target's secrets) and is refused as submission refuses.
Phase3RunOutcome run_pipeline_phase3(const KnowledgeBase& kb, RunEngine engine,
                                     const std::string& pipeline_id, bool dry_run,
                                     const std::optional<std::string>& run_target_id,
                                     SecretStore* keychain = nullptr);

}  // namespace varnoth::runs
