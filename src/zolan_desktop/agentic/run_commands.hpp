// The operations behind the run commands: approval of a step, checkpoints, trace spans, listings,
// and the plan changes a person makes (retry, edit, replay, rewind), plus run comparison.
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth {

class KnowledgeBase;

struct StepApprovalRequest {
    std::string run_id;
    std::int64_t step_index = 0;
    bool approved = false;
    // The step as the caller was shown it; an approval needs both, a rejection neither.
    std::optional<std::string> tool_name;
    std::optional<std::string> input_json;
    static StepApprovalRequest from_json(const Json& value);
};

// Refuses a viewer, a missing step and a completed step, and an approval of a step that is not
// the one shown (its input edited, or another step moved to its index by a replan). Waits while
// a call runs a step of the run, so a step is never decided on while it runs.
std::string approve_agent_step(const KnowledgeBase& kb, const StepApprovalRequest& request);

struct CheckpointRequest {
    std::string run_id;
    std::string name;
    std::optional<std::int64_t> step_index;
    std::optional<std::string> note;
    static CheckpointRequest from_json(const Json& value);
};

Json create_agent_checkpoint(const KnowledgeBase& kb, const CheckpointRequest& request);
Json list_trace_spans(const KnowledgeBase& kb, const std::string& run_id, std::optional<std::int64_t> limit);
// Full views, newest first; default 20, at most 200.
std::string list_agent_runs(const KnowledgeBase& kb, std::optional<std::int64_t> limit);
// Newest first; default 50, at most 500.
Json list_agent_checkpoints(const KnowledgeBase& kb, const std::string& run_id, std::optional<std::int64_t> limit);

}  // namespace varnoth
