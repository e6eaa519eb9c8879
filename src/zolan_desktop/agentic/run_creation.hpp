// Turns a goal and the source's schema into a planned run: the Director's plan (or the lane
// classifier's), the run row, its context bundle's hash and the planned steps.
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth {

struct AppState;
class LlmState;

struct AgentRunCreateRequest {
    std::string goal;
    std::string schema_json;
    bool require_human_approval = false;
    // The analytical session's epoch the schema was read at: the run binds to the engine that epoch
    // describes, and is refused as stale once another is installed. None: the active engine.
    std::optional<uint64_t> client_session_epoch;

    static AgentRunCreateRequest from_json(const Json& value);
};

// The run view of the new run.
std::string create_agent_run(AppState& app, LlmState& llm, const AgentRunCreateRequest& request);

// "{prefix}{unix ms}", a millisecond never handed out twice in this process.
std::string new_millisecond_id(const std::string& prefix);

}  // namespace varnoth
