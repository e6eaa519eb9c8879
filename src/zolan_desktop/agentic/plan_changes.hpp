// The plan changes a person makes on a run: retry a step, edit a step's title or input, replay
// from a step, rewind to a checkpoint. Each is one transaction; each answers the run view.
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth {

class KnowledgeBase;

struct StepRetryRequest {
    std::string run_id;
    std::int64_t step_index = 0;
    static StepRetryRequest from_json(const Json& value);
};

struct StepEditRequest {
    std::string run_id;
    std::int64_t step_index = 0;
    std::optional<std::string> title;
    std::optional<std::string> input_json;
    bool reset_from_step = true;
    static StepEditRequest from_json(const Json& value);
};

struct RewindRequest {
    std::string run_id;
    std::int64_t checkpoint_id = 0;
    static RewindRequest from_json(const Json& value);
};

struct RunDiffRequest {
    std::string left_run_id;
    std::string right_run_id;
    static RunDiffRequest from_json(const Json& value);
};

std::string retry_agent_step(const KnowledgeBase& kb, const StepRetryRequest& request);
std::string edit_agent_step_plan(const KnowledgeBase& kb, const StepEditRequest& request);
// From the larger of the requested index and the run's first step.
std::string replay_agent_from_step(const KnowledgeBase& kb, const StepRetryRequest& request);
std::string rewind_agent_to_checkpoint(const KnowledgeBase& kb, const RewindRequest& request);
// Steps paired by index: status, tool, resolved SQL and row count differences.
Json compare_agent_runs(const KnowledgeBase& kb, const RunDiffRequest& request);

}  // namespace varnoth
