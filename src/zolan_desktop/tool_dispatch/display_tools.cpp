/*
 * Chart, dashboard, caption and citation documents are drafted from step input, and stored layout
 * snapshots are read back. The drafting tools delegate to builders in drafting and return the
 * result unchanged, with a record that counts one of its arrays. Publishing and automatic
 * dashboards instead fill a MutationDocuments and pass it to queue_proposal, which checks the
 * active policy, forms the request id and queues the change. The automatic dashboard also checks
 * the policy up front and validates its draft before queueing.
 */
#include "tool_dispatch/display_tools.hpp"

#include "app/app_state.hpp"
#include "common/ascii_case.hpp"
#include "common/json_describe.hpp"
#include "common/json_optional.hpp"
#include "common/unicode_text.hpp"
#include "drafting/dashboard_draft.hpp"
#include "drafting/outcome_tools.hpp"
#include "drafting/outcome_validators.hpp"
#include "memory/proposal_store.hpp"
#include "nl2sql/sql_validation.hpp"
#include "tool_dispatch/mutation_gate.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

// Stored JSON text as its value, or the raw text as a string when it does not parse.
Json json_or_text(const std::string& text) {
    Json value = parse_json_or_discarded(text);
    return value.is_discarded() ? Json(text) : value;
}

// Elements of the document's array under `key`; 0 when it is missing or not an array.
size_t array_size(const Json& document, const char* key) {
    auto it = document.find(key);
    return it != document.end() && it->is_array() ? it->size() : 0;
}

// A schema given in the step wins over the one the call carries. Chart recommendation and both
// dashboard tools go through here, so they agree on which schema they draft from.
std::string step_schema(const ToolCall& call) {
    return input_string(call.input, "schema_json").value_or(call.schema_json);
}

// Drafted SQL is quoted for the engine it will run on, whatever engine the step's schema names:
// the run's, which refuses once another engine is installed.
sql::Dialect engine_dialect(const ToolCall& call) { return sql_dialect_of(call_engine(call)); }

// A builder's document is the payload as it stands; the summary counts one of its arrays.
ToolSuccess built_document(const ToolCall& call, const Json& document, const char* counted, const char* count_key,
                           double confidence, const char* rationale) {
    // counted names the array inside the document and count_key the name it gets in the summary. A
    // document without that array is reported as 0 rather than failing.
    return {document.dump(), tool_record(call.tool_name, {{count_key, array_size(document, counted)}}, confidence,
                                         rationale)};
}

}  // namespace

ToolSuccess run_chart_render_tool(const ToolCall& call) {
    const std::string hint = text::ascii_lower(input_string(call.input, "chart_type_hint").value_or("auto"));
    // A substring test on the lower-cased hint: "Stacked Bar" gives "bar", while "line", or the
    // default "auto", gives "table".
    const std::string type = hint.find("bar") != std::string::npos ? "bar" : "table";
    Json payload = {{"chart_type", type}, {"chart_spec", {{"type", type}, {"encoding", "inferred"}}}};
    return {payload.dump(), tool_record(call.tool_name, {{"chart_type", type}}, 0.5, "M1 heuristic chart spec")};
}

ToolSuccess run_chart_recommend_tool(const ToolCall& call) {
    // A missing goal becomes an empty string here; unlike context assembly, the run's goal is not
    // used in its place.
    Json document = drafting::chart_recommend(step_schema(call), input_string(call.input, "goal").value_or(""));
    return built_document(call, document, "recommendations", "recommendation_count", 0.72,
                          "Deterministic encoding heuristics from schema roles");
}

ToolSuccess run_dashboard_draft_tool(const ToolCall& call) {
    Json document =
        drafting::dashboard_draft(step_schema(call), input_string(call.input, "goal").value_or("Dashboard draft"),
                                  engine_dialect(call));
    return built_document(call, document, "widgets", "widget_count", 0.68,
                          "Deterministic single-widget scaffold from first catalog table");
}

ToolSuccess run_narrate_caption_tool(const ToolCall& call) {
    Json document = drafting::narrate_caption(input_string(call.input, "title").value_or("Dashboard"),
                                              input_string(call.input, "evidence_hint").value_or(""));
    return built_document(call, document, "sentences", "sentence_count", 0.66,
                          "Structured narrator output with evidence id placeholders");
}

ToolSuccess run_citation_bind_tool(const ToolCall& call) {
    std::vector<Json> rows;
    // Missing rows, or rows that are not an array, leave the vector empty, so the binder runs on
    // no rows instead of the step failing.
    if (auto given = input_value(call.input, "rows"); given && given->is_array()) rows.assign(given->begin(), given->end());
    Json document = drafting::citation_bind_rows(std::move(rows));
    return built_document(call, document, "bindings", "binding_count", 0.9, "Deterministic merge of citation bindings");
}

ToolSuccess run_layout_snapshot_tool(const ToolCall& call) {
    const std::string id = required_string(call.input, "layout.snapshot", "snapshot_id");
    // An unknown id is a normal answer, not a failure: the payload is then just {"found": false},
    // and callers must test that key before they read the others.
    auto row = memory::get_layout_snapshot(*call.kb, id);
    Json payload = Json::object();
    payload["found"] = row.has_value();
    if (row) {
        payload["snapshotId"] = row->snapshot_id;
        payload["specHash"] = row->spec_hash;
        // recipe and configuration are stored as text and are parsed so that they nest as JSON in
        // the payload instead of appearing as escaped strings. Text that does not parse still
        // comes through, as a plain string.
        payload["recipe"] = json_or_text(row->recipe_json);
        payload["configuration"] = json_or_text(row->configuration);
        payload["proposalId"] = or_null(row->proposal_id);
        payload["dashboardId"] = or_null(row->dashboard_id);
        payload["createdAt"] = row->created_at;
    }
    return {payload.dump(), tool_record(call.tool_name, {{"found", row.has_value()}}, 0.9,
                                        "Loaded immutable layout snapshot from workspace store")};
}

ToolSuccess run_publish_embed_bundle_tool(const ToolCall& call) {
    // No title is set, so the gate uses the fixed one from its table. A step without a bundle
    // queues an empty object as the proposed change.
    MutationDocuments documents;
    documents.before = {{"hint", "before_publish"}};
    documents.proposed = input_value(call.input, "bundle").value_or(Json::object());
    documents.after_preview = {{"effect", "signed_embed_after_approval"}};
    documents.cost_preview = {{"channels", {"embed"}}, {"usd_proxy", 0.05}};
    return queue_proposal(call, documents, 0.7, "Publish/embed requests route through unified HITL queue");
}

ToolSuccess run_dashboard_auto_tool(const ToolCall& call) {
    // The gate comes first: a denied kind is refused before any input is read.
    enforce_policy_for_mutation(*call.kb, "dashboard_spec", "medium", std::nullopt);
    const std::string goal = input_string(call.input, "goal").value_or("Auto dashboard");
    Json draft = drafting::dashboard_draft(step_schema(call), goal, engine_dialect(call));
    std::string normalized;
    try {
        // The builder's output passes through the validator as text, and the normalized form is
        // what gets queued. A failure is rethrown as a ToolFailure that names the draft as its
        // cause.
        normalized = validate_and_normalize_dashboard_document_v2(draft.dump());
    } catch (const std::exception& e) {
        throw ToolFailure(std::string("dashboard.auto draft invalid: ") + e.what());
    }
    Json document = Json::parse(normalized);
    // Counted now because document is moved into documents.proposed below, while the preview still
    // needs the number.
    const auto widgets = array_size(document, "widgets");
    MutationDocuments documents;
    // The gate's table holds an empty title for this tool, so the title must come from here. The
    // goal "Weekly sales" gives "Auto-dashboard: Weekly sales"; a longer goal is cut to 80
    // characters.
    documents.title = "Auto-dashboard: " + text::first_chars(goal, 80);
    documents.before = {{"source", "dashboard.auto"}, {"hint", "before_enqueue"}};
    documents.proposed = std::move(document);
    documents.after_preview = {{"widgetCount", widgets}, {"source", "dashboard.auto"}};
    documents.cost_preview = {{"layoutSnapshotsOnApprove", 1},
                              {"dashboardRowsOnApprove", 1},
                              {"notes", "Approve in Agent Controls to persist dashboard + layout snapshot"}};
    // Without a request_id or nonce the key for run "r1" is "r1:dashboard.auto:auto". Repeating
    // the same draft in that run answers with the proposal already queued, but a different draft
    // under that key fails, so a second dashboard needs a nonce of its own.
    return queue_proposal(call, documents, 0.74, "Auto-dashboard routes through unified HITL queue");
}

}  // namespace varnoth
