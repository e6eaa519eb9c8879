#include "agentic/run_view.hpp"
#include "common/json_optional.hpp"

#include "common/error.hpp"
#include "memory/agent_run_store.hpp"
#include "memory/connection.hpp"
#include "memory/knowledge_base.hpp"

#include <nlohmann/json.hpp>

#include <map>

namespace varnoth {

namespace {


Json step_view(const memory::AgentStepRow& s, Json artifacts) {
    Json j = Json::object();
    j["step_index"] = s.step_index;
    j["title"] = s.title;
    j["tool_name"] = s.tool_name;
    j["input_json"] = s.input_json;
    j["output_json"] = or_null(s.output_json);
    j["status"] = s.status;
    j["approval_required"] = s.approval_required == 1;
    j["approved"] = s.approved == 1;
    j["retry_count"] = s.retry_count;
    j["error_message"] = or_null(s.error_message);
    j["artifacts"] = std::move(artifacts);
    j["created_at"] = s.created_at;
    j["updated_at"] = s.updated_at;
    return j;
}

}  // namespace

Json to_run_view(const memory::AgentRunRow& run, const std::vector<memory::AgentStepRow>& steps,
                 const std::vector<memory::AgentEventRow>& events,
                 const std::vector<memory::AgentStepArtifactRow>& artifacts) {
    std::map<int64_t, Json> by_step;
    for (const auto& a : artifacts) {
        Json view = Json::object();
        view["attempt_index"] = a.attempt_index;
        view["phase"] = a.phase;
        view["payload_json"] = a.payload_json;
        view["created_at"] = a.created_at;
        auto [it, _] = by_step.try_emplace(a.step_index, Json::array());
        it->second.push_back(std::move(view));
    }
    Json j = Json::object();
    j["run_id"] = run.run_id;
    j["goal"] = run.goal;
    j["schema_signature"] = run.schema_signature;
    j["lane"] = run.lane;
    j["status"] = run.status;
    j["require_human_approval"] = run.require_human_approval == 1;
    j["last_error"] = or_null(run.last_error);
    if (run.context_bundle_hash) j["context_bundle_hash"] = *run.context_bundle_hash;
    j["created_at"] = run.created_at;
    j["updated_at"] = run.updated_at;
    Json step_list = Json::array();
    for (const auto& s : steps) {
        Json group = Json::array();
        if (auto it = by_step.find(s.step_index); it != by_step.end()) {
            group = std::move(it->second);
            by_step.erase(it);
        }
        step_list.push_back(step_view(s, std::move(group)));
    }
    j["steps"] = std::move(step_list);
    Json event_list = Json::array();
    for (const auto& e : events) {
        Json view = Json::object();
        view["step_index"] = or_null(e.step_index);
        view["event_type"] = e.event_type;
        view["payload_json"] = e.payload_json;
        view["created_at"] = e.created_at;
        event_list.push_back(std::move(view));
    }
    j["events"] = std::move(event_list);
    return j;
}

Json load_run_view(const KnowledgeBase& kb, const std::string& run_id) {
    auto conn = kb.acquire();
    return load_run_view(*conn, run_id);
}

namespace {

// The view's four reads in one read transaction: one snapshot, and one start of a read instead of
// four. A savepoint also nests inside a caller's transaction.
class ViewSnapshot {
public:
    explicit ViewSnapshot(memory::Connection& conn) : conn_(conn) { conn_.execute("SAVEPOINT run_view"); }
    ~ViewSnapshot() {
        try {
            conn_.execute("RELEASE run_view");
        } catch (const std::exception&) {
            // Nothing was written; a read that cannot be released leaves nothing to keep.
        }
    }
    ViewSnapshot(const ViewSnapshot&) = delete;
    ViewSnapshot& operator=(const ViewSnapshot&) = delete;

private:
    memory::Connection& conn_;
};

}  // namespace

Json load_run_view(memory::Connection& conn, const std::string& run_id) {
    ViewSnapshot snapshot(conn);
    auto run = memory::get_agent_run(conn, run_id);
    if (!run) throw Error("Agent run not found: " + run_id);
    auto steps = memory::list_agent_steps(conn, run_id);
    auto events = memory::list_agent_events(conn, run_id);
    auto artifacts = memory::list_agent_step_artifacts_for_run(conn, run_id);
    return to_run_view(*run, steps, events, artifacts);
}

Json committed_view(memory::Connection& conn, memory::Transaction& tx, const std::string& run_id) {
    Json view;
    try {
        view = load_run_view(conn, run_id);
    } catch (...) {
        tx.commit();
        throw;
    }
    tx.commit();
    return view;
}

Json checkpoint_view(const memory::AgentCheckpointRow& row) {
    Json j = Json::object();
    j["id"] = row.id;
    j["run_id"] = row.run_id;
    j["name"] = row.name;
    j["step_index"] = row.step_index;
    j["note"] = or_null(row.note);
    j["created_at"] = row.created_at;
    return j;
}

std::optional<Json> latest_output_summary(const Json& step_view) {
    const Json* newest = nullptr;
    for (const auto& a : step_view.at("artifacts")) {
        if (a.at("phase") != "output") continue;
        if (!newest || a.at("created_at").get<std::string>() >= newest->at("created_at").get<std::string>()) newest = &a;
    }
    if (!newest) return std::nullopt;
    Json payload = Json::parse(newest->at("payload_json").get<std::string>(), nullptr, false);
    if (payload.is_discarded() || !payload.is_object() || !payload.contains("summary")) return std::nullopt;
    return payload["summary"];
}

namespace {

struct Scores {
    double r, c, d;
};

std::optional<int64_t> summary_int(const Json& summary, const char* key) {
    auto it = summary.find(key);
    if (it == summary.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return it->get<int64_t>();
}

Scores success_scores(const std::string& tool, const Json& summary) {
    static const char* const kFlat[] = {"audit.emit",     "sql.rewrite",     "chart.render",     "cost.estimate",
                                        "entity.resolve", "metric.compute",  "profile.column",   "metric.validate",
                                        "context.assemble", "sql.explain_plan"};
    for (const char* name : kFlat)
        if (tool == name) return {0.80, 0.82, 0.88};
    if (tool == "generate_sql") return {0.70, 0.72, 0.78};
    if (tool == "decompose_analysis") return {0.74, 0.78, 0.80};
    if (tool == "validate_sql_plan") {
        auto valid = summary.find("valid");
        if (valid != summary.end() && valid->is_boolean() && !valid->get<bool>()) return {0.45, 0.52, 0.93};
        return {0.90, 0.82, 0.93};
    }
    if (tool == "execute_query" || tool == "sample.representative") {
        auto rows = summary_int(summary, "row_count");
        if (rows && *rows >= 1001) return {0.82, 0.86, 0.75};
        if (rows && *rows != 0 && *rows < 1001) return {0.82, 0.80, 0.75};
        return {0.68, 0.58, 0.75};
    }
    if (tool == "execute_decomposed_analysis") {
        auto failed = summary_int(summary, "failed_steps");
        if (failed && *failed > 0) return {0.56, 0.60, 0.72};
        return {0.76, 0.74, 0.72};
    }
    return {0.65, 0.65, 0.70};
}

}  // namespace

void attach_calibrated_scores(const std::string& tool, bool success, Json& output) {
    Json summary = output.is_object() && output.contains("summary") && output["summary"].is_object()
                       ? output["summary"]
                       : Json::object();
    Scores s = success ? success_scores(tool, summary) : Scores{0.25, 0.30, 0.45};
    double confidence = success ? 0.25 * s.d + (0.30 * s.c + 0.45 * s.r) : 0.315;
    Json scores = Json::object();
    scores["reliability"] = s.r;
    scores["completeness"] = s.c;
    scores["determinism"] = s.d;
    output["semantic_scores"] = std::move(scores);
    output["confidence"] = confidence;
    output["confidence_calibrated"] = true;
}

}  // namespace varnoth
