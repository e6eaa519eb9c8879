/*
 * Carries out a person's decision on a step, records checkpoints of a run, and lists runs,
 * checkpoints and trace spans. An approval or rejection holds the run's lock and keeps its checks,
 * the step's new state, the event and the run's status in one transaction. A checkpoint stores the
 * whole run view as its snapshot. The listings read through the store and shape the rows as JSON.
 */
#include "agentic/run_commands.hpp"
#include "common/json_optional.hpp"

#include "memory/request_fields.hpp"
#include "agentic/run_lifecycle.hpp"
#include "agentic/run_locks.hpp"
#include "agentic/run_view.hpp"
#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "memory/agent_run_store.hpp"
#include "memory/connection.hpp"
#include "memory/knowledge_base.hpp"
#include "proposals/local_role.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace varnoth {

// The values fill the struct by position, so their order must follow its fields. tool_name and
// input_json have the same type: swapped, they would still compile, and approvals of unchanged
// steps would be refused.
StepApprovalRequest StepApprovalRequest::from_json(const Json& value) {
    return {request_text(value, "run_id"), request_integer(value, "step_index"), request_bool(value, "approved"),
            request_optional_text(value, "tool_name"), request_optional_text(value, "input_json")};
}

namespace {

// Steps are named by index, and what stands at an index changes: an edit replaces a step's input
// and a replan moves later steps down to make room. An approval is of the step the caller saw.
void require_step_as_shown(const memory::AgentStepRow& step, const StepApprovalRequest& request) {
    if (!request.tool_name || !request.input_json)
        throw InvalidInput("agent_step_not_named: an approval names the step's tool_name and input_json as they "
                           "were shown");
    // The input is compared as exact text, so the same JSON with other spacing or key order counts
    // as changed. When the tool matches and only the input differs, the message says "with another
    // input".
    if (*request.tool_name != step.tool_name || *request.input_json != step.input_json)
        throw InvalidInput("agent_step_changed_since_shown: step " + std::to_string(step.step_index) + " of run " +
                           step.run_id + " changed since it was shown (it now runs " + step.tool_name +
                           (*request.tool_name == step.tool_name ? " with another input" : "") +
                           "); review it again");
}

}  // namespace

CheckpointRequest CheckpointRequest::from_json(const Json& value) {
    return {request_text(value, "run_id"), request_text(value, "name"), request_optional_integer(value, "step_index"),
            request_optional_text(value, "note")};
}

std::string approve_agent_step(const KnowledgeBase& kb, const StepApprovalRequest& request) {
    // Checked before the lock, so a caller without the right is refused without waiting for a
    // running step.
    proposals::require_approval_right(kb, kb.get_active_workspace_id(), "agent_step");
    // Taken before the connection, so a call waiting here holds none, and it reads the steps only
    // after the earlier holder is done. Being declared first, it is also released last, after the
    // transaction has ended.
    AgentRunLock lock = lock_agent_run(kb, request.run_id);
    auto conn = kb.acquire();
    memory::Transaction tx(*conn);
    if (!memory::get_agent_run(*conn, request.run_id)) throw Error("Agent run not found: " + request.run_id);
    // Under the lock no step is running: one left "running" was cut off, and fails here.
    fail_interrupted_steps(*conn, request.run_id);
    // Read after the interrupted steps are failed, so the checks below see "failed" and not a
    // stale "running".
    auto step = memory::get_agent_step(*conn, request.run_id, request.step_index);
    if (!step)
        throw InvalidInput("Agent step not found: " + request.run_id + " step " + std::to_string(request.step_index));
    // Only a completed step is closed to a decision; a failed or rejected one can still be
    // approved, which sets the run back to "running".
    if (step->status == "completed")
        throw InvalidInput("Agent step " + std::to_string(request.step_index) + " is " + step->status +
                           " and cannot be approved or rejected");
    if (request.approved) require_step_as_shown(*step, request);
    memory::set_agent_step_approval(*conn, request.run_id, request.step_index, request.approved);
    memory::log_agent_event(*conn, request.run_id, request.step_index,
                            request.approved ? "step_approved" : "step_rejected",
                            Json{{"approved", request.approved}}.dump());
    // A rejection ends the run at once, with the same error text finish_run would give it for a
    // rejected step.
    if (request.approved)
        memory::update_agent_run_status(*conn, request.run_id, "running");
    else
        memory::update_agent_run_status(*conn, request.run_id, "failed", std::string(kStepRejectedError));
    return committed_view(*conn, tx, request.run_id);
}

Json create_agent_checkpoint(const KnowledgeBase& kb, const CheckpointRequest& request) {
    // Loaded before the checkpoint is written, so the snapshot does not contain the checkpoint's
    // own event.
    Json view = load_run_view(kb, request.run_id);
    int64_t index = 1;
    if (request.step_index) {
        index = *request.step_index;
    } else if (!view["steps"].empty()) {
        // Without a requested index the last step is the fallback, and the first step still
        // pending or waiting for approval replaces it. With steps 1 and 2 completed and 3 and 4
        // pending the index is 3; with all four completed it is 4.
        index = view["steps"].back()["step_index"].get<int64_t>();
        for (const auto& s : view["steps"])
            if (s["status"] == "waiting_approval" || s["status"] == "pending") {
                index = s["step_index"].get<int64_t>();
                break;
            }
    }
    // A requested index of 0 or below becomes 1, where steps start.
    index = std::max<int64_t>(index, 1);
    std::string name(text::trim(request.name));
    // A name of nothing but whitespace counts as none; at index 3 it becomes "Checkpoint step 3".
    if (name.empty()) name = "Checkpoint step " + std::to_string(index);
    const int64_t id = memory::create_agent_checkpoint(kb, request.run_id, name, index, request.note, view.dump());
    Json payload = Json::object();
    payload["checkpoint_id"] = id;
    payload["name"] = name;
    payload["step_index"] = index;
    payload["note"] = or_null(request.note);
    memory::log_agent_event(kb, request.run_id, index, "checkpoint_created", payload.dump());
    auto row = memory::get_agent_checkpoint(kb, request.run_id, id);
    if (!row) throw Error("Checkpoint not found after creation");
    return checkpoint_view(*row);
}

Json list_trace_spans(const KnowledgeBase& kb, const std::string& run_id, std::optional<std::int64_t> limit) {
    Json out = Json::array();
    for (const auto& row : memory::list_agent_trace_spans(kb, run_id, limit.value_or(120)))
        out.push_back(memory::record_to_json(row));
    return out;
}

std::string list_agent_runs(const KnowledgeBase& kb, std::optional<std::int64_t> limit) {
    // A limit of 0 or less still asks for one run, and 1000 is cut to 200.
    return load_run_views_text(kb, memory::list_agent_run_ids(kb, std::clamp<int64_t>(limit.value_or(20), 1, 200)));
}

Json list_agent_checkpoints(const KnowledgeBase& kb, const std::string& run_id, std::optional<std::int64_t> limit) {
    Json out = Json::array();
    for (const auto& row : memory::list_agent_checkpoints(kb, run_id, std::clamp<int64_t>(limit.value_or(50), 1, 500)))
        out.push_back(checkpoint_view(row));
    return out;
}

}  // namespace varnoth
