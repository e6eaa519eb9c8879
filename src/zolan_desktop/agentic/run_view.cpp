#include "agentic/run_view.hpp"
#include "common/json_describe.hpp"
#include "common/json_optional.hpp"

#include "common/error.hpp"
#include "common/log.hpp"
#include "query_engine/records.hpp"
#include "memory/agent_run_store.hpp"
#include "memory/connection.hpp"
#include "memory/knowledge_base.hpp"

#include <nlohmann/json.hpp>

#include <map>

namespace varnoth {

namespace {

// One JSON object written key by key, in the text Json::dump writes for the same members: the
// views are the largest answers of every step call, and writing them straight from the rows
// skips building a tree only to print it.
class ObjectText {
public:
    ObjectText(std::string& out, CellTextWriter& cells) : out_(out), cells_(cells) { out_ += '{'; }
    ~ObjectText() { out_ += '}'; }
    ObjectText(const ObjectText&) = delete;
    ObjectText& operator=(const ObjectText&) = delete;

    void text(std::string_view key, std::string_view value) {
        name(key);
        cells_.write_text(value);
    }
    void optional_text(std::string_view key, const std::optional<std::string>& value) {
        if (value) return text(key, *value);
        null(key);
    }
    void integer(std::string_view key, int64_t value) {
        name(key);
        out_ += std::to_string(value);
    }
    void optional_integer(std::string_view key, const std::optional<int64_t>& value) {
        if (value) return integer(key, *value);
        null(key);
    }
    void null(std::string_view key) { name(key) += "null"; }
    void boolean(std::string_view key, bool value) {
        name(key);
        out_ += value ? "true" : "false";
    }
    // The member's name; the caller writes its value.
    std::string& name(std::string_view key) {
        if (!first_) out_ += ',';
        first_ = false;
        cells_.write_text(key);
        out_ += ':';
        return out_;
    }

private:
    std::string& out_;
    CellTextWriter& cells_;
    bool first_ = true;
};

// "[item,...]", each item written by `write`.
template <class List, class Write>
void write_array(std::string& out, const List& items, Write write) {
    out += '[';
    bool first = true;
    for (const auto& item : items) {
        if (!first) out += ',';
        first = false;
        write(item);
    }
    out += ']';
}

void write_artifact(std::string& out, CellTextWriter& cells, const memory::AgentStepArtifactRow& a) {
    ObjectText j(out, cells);
    j.integer("attempt_index", a.attempt_index);
    j.text("phase", a.phase);
    j.text("payload_json", a.payload_json);
    j.text("created_at", a.created_at);
}

void write_step(std::string& out, CellTextWriter& cells, const memory::AgentStepRow& s,
                const std::vector<const memory::AgentStepArtifactRow*>& artifacts) {
    ObjectText j(out, cells);
    j.integer("step_index", s.step_index);
    j.text("title", s.title);
    j.text("tool_name", s.tool_name);
    j.text("input_json", s.input_json);
    j.optional_text("output_json", s.output_json);
    j.text("status", s.status);
    j.boolean("approval_required", s.approval_required == 1);
    j.boolean("approved", s.approved == 1);
    j.integer("retry_count", s.retry_count);
    j.optional_text("error_message", s.error_message);
    write_array(j.name("artifacts"), artifacts, [&](const auto* a) { write_artifact(out, cells, *a); });
    j.text("created_at", s.created_at);
    j.text("updated_at", s.updated_at);
}

void write_event(std::string& out, CellTextWriter& cells, const memory::AgentEventRow& e) {
    ObjectText j(out, cells);
    j.optional_integer("step_index", e.step_index);
    j.text("event_type", e.event_type);
    j.text("payload_json", e.payload_json);
    j.text("created_at", e.created_at);
}

}  // namespace

std::string run_view_text(const memory::AgentRunRow& run, const std::vector<memory::AgentStepRow>& steps,
                          const std::vector<memory::AgentEventRow>& events,
                          const std::vector<memory::AgentStepArtifactRow>& artifacts) {
    // Artifacts go to the first step row of their index, as listed; those of no step are dropped.
    std::map<int64_t, std::vector<const memory::AgentStepArtifactRow*>> by_step;
    for (const auto& a : artifacts) by_step[a.step_index].push_back(&a);
    std::string out;
    CellTextWriter cells(out);
    {
        ObjectText j(out, cells);
        j.text("run_id", run.run_id);
        j.text("goal", run.goal);
        j.text("schema_signature", run.schema_signature);
        j.text("lane", run.lane);
        j.text("status", run.status);
        j.boolean("require_human_approval", run.require_human_approval == 1);
        j.optional_text("last_error", run.last_error);
        if (run.context_bundle_hash) j.text("context_bundle_hash", *run.context_bundle_hash);
        j.text("created_at", run.created_at);
        j.text("updated_at", run.updated_at);
        const std::vector<const memory::AgentStepArtifactRow*> none;
        write_array(j.name("steps"), steps, [&](const memory::AgentStepRow& step) {
            auto it = by_step.find(step.step_index);
            write_step(out, cells, step, it == by_step.end() ? none : it->second);
            if (it != by_step.end()) by_step.erase(it);
        });
        write_array(j.name("events"), events, [&](const memory::AgentEventRow& e) { write_event(out, cells, e); });
    }
    return out;
}

namespace {

// The view's four reads in one read transaction: one snapshot, and one start of a read instead of
// four. Inside a caller's transaction (or a listing's snapshot) they already share one.
class ViewSnapshot {
public:
    explicit ViewSnapshot(memory::Connection& conn) : conn_(conn), own_(!conn.in_transaction()) {
        if (own_) conn_.execute("SAVEPOINT run_view");
    }
    ~ViewSnapshot() {
        if (!own_) return;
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
    const bool own_;
};

}  // namespace

std::string load_run_view_text(const KnowledgeBase& kb, const std::string& run_id) {
    auto conn = kb.acquire();
    return load_run_view_text(*conn, run_id);
}

std::string load_run_views_text(const KnowledgeBase& kb, const std::vector<std::string>& run_ids) {
    auto conn = kb.acquire();
    ViewSnapshot snapshot(*conn);  // one snapshot for the whole listing
    std::string out;
    write_array(out, run_ids, [&](const std::string& id) { out += load_run_view_text(*conn, id); });
    return out;
}

Json load_run_view(const KnowledgeBase& kb, const std::string& run_id) {
    return Json::parse(load_run_view_text(kb, run_id));
}

std::string load_run_view_text(memory::Connection& conn, const std::string& run_id) {
    ViewSnapshot snapshot(conn);
    auto run = memory::get_agent_run(conn, run_id);
    if (!run) throw Error("Agent run not found: " + run_id);
    auto steps = memory::list_agent_steps(conn, run_id);
    auto events = memory::list_agent_events(conn, run_id);
    auto artifacts = memory::list_agent_step_artifacts_for_run(conn, run_id);
    return run_view_text(*run, steps, events, artifacts);
}

std::string committed_view(memory::Connection& conn, memory::Transaction& tx, const std::string& run_id) {
    std::string view;
    try {
        view = load_run_view_text(conn, run_id);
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
    Json payload;
    try {
        payload = parse_own_json_text(newest->at("payload_json").get<std::string>());
    } catch (const JsonSyntaxError& e) {
        log::warn("zolan_desktop_lib::agentic",
                  "latest_output_summary: artifact payload_json failed to parse \u2014 UI will show no output for this "
                  "step step_index=" + step_view.at("step_index").dump() + " tool=" +
                      step_view.at("tool_name").get<std::string>() + " error=" + e.what());
        return std::nullopt;
    }
    if (!payload.is_object() || !payload.contains("summary")) return std::nullopt;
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
