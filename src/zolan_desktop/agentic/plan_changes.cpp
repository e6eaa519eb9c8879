/*
 * Changes the plan of an existing run by retrying, editing, replaying or rewinding its steps, and
 * compares two runs step by step. Every change goes through one helper that takes the run's lock,
 * applies the caller's writes with the status and event in a transaction, and returns the run's
 * view. Checks and lookups that can refuse a request come before that helper, so a refused request
 * writes nothing. The comparison only reads the two views.
 */
#include "agentic/plan_changes.hpp"

#include "memory/request_fields.hpp"
#include "agentic/run_lifecycle.hpp"
#include "agentic/run_locks.hpp"
#include "agentic/run_view.hpp"
#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "memory/agent_run_store.hpp"
#include "memory/connection.hpp"
#include "memory/knowledge_base.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace varnoth {

namespace {

// The writes of one plan change, then the run "running" and its event, all or nothing.
std::string change_plan(const KnowledgeBase& kb, const std::string& run_id, std::int64_t event_step,
                 const std::string& event_type, const Json& payload,
                 const std::function<void(memory::Connection&)>& writes) {
    // The lock is held until the view is loaded, so the text returned is read before another
    // holder of this run's lock can change the plan again. The inner block ends the transaction
    // and gives up the connection before that read.
    AgentRunLock lock = lock_agent_run(kb, run_id);
    {
        auto conn = kb.acquire();
        memory::Transaction tx(*conn);
        // Interrupted steps are dealt with before the caller's writes, so a reset or retry acts on
        // rows that are already settled. In the other order this call would run over what the
        // change had just written.
        fail_interrupted_steps(*conn, run_id);
        writes(*conn);
        memory::update_agent_run_status(*conn, run_id, "running");
        memory::log_agent_event(*conn, run_id, event_step, event_type, payload.dump());
        tx.commit();
    }
    return load_run_view_text(kb, run_id);
}

std::optional<std::string> summary_sql(const std::optional<Json>& summary) {
    if (!summary || !summary->is_object()) return std::nullopt;
    auto it = summary->find("resolved_sql");
    if (it == summary->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Only a JSON integer that fits in 64 signed bits counts. A float such as 12.0 gives none, and so
// does 9223372036854775808, which would otherwise turn negative in the conversion.
std::optional<std::int64_t> summary_rows(const std::optional<Json>& summary) {
    if (!summary || !summary->is_object()) return std::nullopt;
    auto it = summary->find("row_count");
    if (it == summary->end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return it->get<std::int64_t>();
}

// The key must exist in the step: the lookup is on a const object, which does not add a missing
// key.
Json text_or_null(const Json* step, const char* key) { return step ? (*step)[key] : Json(nullptr); }

}  // namespace

StepRetryRequest StepRetryRequest::from_json(const Json& v) {
    return {request_text(v, "run_id"), request_integer(v, "step_index")};
}

// An edit resets from the edited step onward unless the request says otherwise, so leaving
// reset_from_step out is the same as sending true.
StepEditRequest StepEditRequest::from_json(const Json& v) {
    return {request_text(v, "run_id"), request_integer(v, "step_index"), request_optional_text(v, "title"),
            request_optional_text(v, "input_json"), request_optional_bool(v, "reset_from_step").value_or(true)};
}

RewindRequest RewindRequest::from_json(const Json& v) {
    return {request_text(v, "run_id"), request_integer(v, "checkpoint_id")};
}

RunDiffRequest RunDiffRequest::from_json(const Json& v) {
    return {request_text(v, "left_run_id"), request_text(v, "right_run_id")};
}

std::string retry_agent_step(const KnowledgeBase& kb, const StepRetryRequest& r) {
    return change_plan(kb, r.run_id, r.step_index, "step_retry_requested", Json::object(),
                       [&](memory::Connection& conn) { memory::retry_agent_step_row(conn, r.run_id, r.step_index); });
}

std::string edit_agent_step_plan(const KnowledgeBase& kb, const StepEditRequest& r) {
    // Only the syntax is checked, not whether the input suits the step's tool.
    if (r.input_json) {
        if (auto why = describe_json_syntax_error(*r.input_json); !why.empty())
            throw InvalidInput("Invalid plan input JSON: " + why);
    }
    // The event records which fields were given, not their new text.
    Json payload = Json::object();
    payload["title_updated"] = r.title.has_value();
    payload["input_updated"] = r.input_json.has_value();
    payload["reset_from_step"] = r.reset_from_step;
    return change_plan(kb, r.run_id, r.step_index, "step_plan_edited", payload, [&](memory::Connection& conn) {
        memory::update_agent_step_plan(conn, r.run_id, r.step_index, r.title, r.input_json);
        if (r.reset_from_step) memory::reset_agent_steps_from(conn, r.run_id, r.step_index);
    });
}

std::string replay_agent_from_step(const KnowledgeBase& kb, const StepRetryRequest& r) {
    auto run = memory::get_agent_run(kb, r.run_id);
    if (!run) throw Error("Agent run not found: " + r.run_id);
    auto steps = memory::list_agent_steps(kb, r.run_id);
    // The start is raised to the run's first step but not lowered to its last: for steps 1 to 3, a
    // request for 0 starts at 1 and a request for 9 stays 9. Taking front() as the lowest relies
    // on the steps being listed in ascending order.
    const std::int64_t floor = steps.empty() ? 1 : steps.front().step_index;
    const std::int64_t start = std::max(r.step_index, floor);
    Json payload = Json::object();
    payload["from_step"] = start;
    payload["lane"] = run->lane;
    payload["goal"] = run->goal;
    return change_plan(kb, r.run_id, start, "run_replay_requested", payload,
                       [&](memory::Connection& conn) { memory::reset_agent_steps_from(conn, r.run_id, start); });
}

std::string rewind_agent_to_checkpoint(const KnowledgeBase& kb, const RewindRequest& r) {
    auto checkpoint = memory::get_agent_checkpoint(kb, r.run_id, r.checkpoint_id);
    if (!checkpoint) throw Error("Checkpoint not found: " + std::to_string(r.checkpoint_id));
    // Resetting starts no lower than step 1, while the event keeps the checkpoint's own index: a
    // checkpoint at step 0 resets from 1 and is logged as 0.
    const std::int64_t start = std::max<std::int64_t>(checkpoint->step_index, 1);
    Json payload = Json::object();
    payload["checkpoint_id"] = checkpoint->id;
    payload["checkpoint_name"] = checkpoint->name;
    payload["step_index"] = checkpoint->step_index;
    return change_plan(kb, r.run_id, checkpoint->step_index, "run_rewound_to_checkpoint", payload,
                       [&](memory::Connection& conn) { memory::reset_agent_steps_from(conn, r.run_id, start); });
}

Json compare_agent_runs(const KnowledgeBase& kb, const RunDiffRequest& r) {
    const Json left = load_run_view(kb, r.left_run_id);
    const Json right = load_run_view(kb, r.right_run_id);
    // The maps hold pointers into the two views, so both must stay alive and unchanged until the
    // diffs are built. The set joins the indexes of both sides in ascending order, which gives a
    // step found in one run its own entry.
    std::map<std::int64_t, const Json*> l, rr;
    std::set<std::int64_t> indexes;
    for (const auto& s : left["steps"]) indexes.insert(s["step_index"].get<std::int64_t>()), l[s["step_index"]] = &s;
    for (const auto& s : right["steps"]) indexes.insert(s["step_index"].get<std::int64_t>()), rr[s["step_index"]] = &s;
    Json diffs = Json::array();
    for (std::int64_t index : indexes) {
        const Json* a = l.count(index) ? l[index] : nullptr;
        const Json* b = rr.count(index) ? rr[index] : nullptr;
        Json deltas = Json::array();
        // A step missing on one side counts as differing in both status and tool. With steps 1 to
        // 3 on the left and 1 to 2 on the right, index 3 gets both deltas and null for its
        // right-hand fields.
        if (!a || !b || (*a)["status"] != (*b)["status"]) deltas.push_back("Status differs");
        if (!a || !b || (*a)["tool_name"] != (*b)["tool_name"]) deltas.push_back("Tool selection differs");
        std::optional<Json> sa = a ? latest_output_summary(*a) : std::nullopt;
        std::optional<Json> sb = b ? latest_output_summary(*b) : std::nullopt;
        // Two absent values are equal, so steps without SQL or a row count add no delta here. A
        // count on one side alone does differ: 10 against none reads "Row count differs (10 vs
        // n/a)".
        if (summary_sql(sa) != summary_sql(sb)) deltas.push_back("Resolved SQL differs");
        auto ra = summary_rows(sa), rb = summary_rows(sb);
        if (ra != rb) {
            auto shown = [](std::optional<std::int64_t> n) { return n ? std::to_string(*n) : std::string("n/a"); };
            deltas.push_back("Row count differs (" + shown(ra) + " vs " + shown(rb) + ")");
        }
        // This keeps the list from ever being empty, so matching steps are reported too instead of
        // being left out.
        if (deltas.empty()) deltas.push_back("No material deltas");
        Json d = Json::object();
        d["step_index"] = index;
        d["left_tool"] = text_or_null(a, "tool_name");
        d["right_tool"] = text_or_null(b, "tool_name");
        d["left_status"] = text_or_null(a, "status");
        d["right_status"] = text_or_null(b, "status");
        d["deltas"] = std::move(deltas);
        diffs.push_back(std::move(d));
    }
    Json out = Json::object();
    out["left_run_id"] = left["run_id"];
    out["right_run_id"] = right["run_id"];
    out["left_status"] = left["status"];
    out["right_status"] = right["status"];
    out["step_diffs"] = std::move(diffs);
    return out;
}

}  // namespace varnoth
