// Local execution: a run's SQL steps, level by level, on one engine; then its data-quality gate,
// lineage trail and final row. Non-SQL steps are skipped with a log line, except that on an engine
// whose steps read each other by id (a run session) a source step names its table there and a
// transform step keeps its column mapping there, as the compiled local script has them.
#pragma once
#include "common/json.hpp"
#include "pipeline/dag.hpp"
#include "query_engine/cancel_token.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth {
class KnowledgeBase;
class QueryEngine;
}  // namespace varnoth

namespace varnoth::runs {

// What a submitted run hands to its local execution.
struct LocalRun {
    std::string run_id;
    std::string pipeline_id;
    std::string pipeline_name;
    std::string target_dataset_id;  // "" when the spec has none
    bool quarantine_enabled = false;
    std::optional<std::string> quarantine_partition;
    std::string lease_key;
    std::string run_target_kind = "local_stub";
    std::uint64_t step_count = 0;
    Json spec;      // the normalized spec document
    Json schedule;  // {"levels": [[...], ...]}
    pipeline::DagValidationReport dag;
};

// Appends the plan's part of a run summary: pipeline_id, pipeline_name, step_count, dag,
// parallel_schedule, target_dataset_id, quarantine_enabled, quarantine_partition.
void append_plan_summary(Json& summary, const LocalRun& run);

// Runs the steps and writes the run row's status ("succeeded", "blocked" or "failed"), summary and
// blocked rule ids; returns the status. Without an engine no step runs, every block rule counts as
// untested and the run fails; so does a run whose schedule reaches none of the spec's steps.
// A lineage write or the final row write that fails ends the call with its error.
std::string execute_local_pipeline_work(const KnowledgeBase& kb, const LocalRun& run, const QueryEngine* engine,
                                        const CancelToken& cancel = CancelToken());

}  // namespace varnoth::runs
