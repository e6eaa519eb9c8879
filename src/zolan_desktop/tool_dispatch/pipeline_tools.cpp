/*
 * Answers the pipeline, wrangle, transform, mapping and lake tool calls. A handler reads its
 * arguments from call.input and returns JSON text together with a tool_record holding a summary, a
 * confidence and a rationale. Handlers that ask for a change fill a MutationDocuments and pass it
 * to queue_proposal, which checks the policy and queues the proposal; the others build their
 * answer on the spot. The handlers keep no state between calls and do not depend on each other's
 * order.
 */
#include "tool_dispatch/pipeline_tools.hpp"

#include "drafting/outcome_validators.hpp"
#include "dry_run/dry_run.hpp"
#include "memory/pipeline_spec_store.hpp"
#include "nl2sql/soft_warnings.hpp"
#include "tool_dispatch/mutation_gate.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

// Works in two modes. With SQL it reports the engine's dry run and leaves the pipeline id
// unchecked; with missing or empty SQL it only tests whether a spec with that id is stored. The
// tool name changes nothing but the dryRun flag and the record.
ToolSuccess run_pipeline_check_tool(const ToolCall& call) {
    const std::string pipeline = required_string(call.input, call.tool_name, "pipeline_id");
    const std::string sql = input_string(call.input, "sql").value_or("");
    bool valid = false;
    // Stays false when no SQL is given, so the choice of record at the end must test for empty SQL
    // before it tests this flag.
    bool checked = false;
    int64_t bytes = 0, rows = 0;
    double cost = 0.0;
    Json dry_run_error = nullptr;
    Json warnings = Json::array();
    if (!sql.empty()) {
        // A dry run only: the SQL is estimated or parsed, never executed.
        DryRunResult dry = run_dry_run_on_engine(*call.app, call_engine(call), sql);
        // SQL that no dry run looked at is not valid for having passed one.
        checked = dry.checked;
        valid = dry.ok && dry.checked;
        bytes = dry.estimated_bytes.value_or(0);
        // Without a row estimate, 200 bytes per row are assumed: 10000 bytes give 50 rows, and
        // anything under 200 bytes gives 0.
        rows = dry.estimated_rows.value_or(bytes / 200);
        cost = dry.cost_usd_proxy.value_or(0.0);
        // An error from the engine wins; the text below is used only when the SQL went unchecked
        // without one. Null therefore means that the dry run looked at the SQL and reported no
        // error, or that no SQL was given.
        if (dry.error) dry_run_error = *dry.error;
        else if (!dry.checked) dry_run_error = "not validated: the engine has no dry run (" + dry.engine + ")";
        // Collected even when the dry run failed, so the caller sees structural hints next to the
        // error.
        warnings = collect_structural_soft_warnings(0, sql);
    } else {
        std::optional<memory::PipelineSpecRow> spec;
        try {
            spec = memory::get_pipeline_spec(*call.kb, pipeline);
        } catch (const std::exception&) {
            spec.reset();  // reported like a missing pipeline spec
        }
        // Here valid means only that a spec exists; its contents are not examined.
        valid = spec.has_value();
        if (!valid) warnings.push_back("Pipeline " + pipeline + " not found in workspace");
    }
    Json payload = Json::object();
    payload["pipelineId"] = pipeline;
    payload["valid"] = valid;
    payload["dryRun"] = call.tool_name == "pipeline.dry_run";
    payload["estimatedBytes"] = bytes;
    payload["estimatedRows"] = rows;
    payload["costUsdProxy"] = cost;
    // The error and the warnings are moved out here, so the code below must not read them again.
    // The summary leaves both out and carries only the short figures.
    payload["dryRunError"] = std::move(dry_run_error);
    payload["softWarnings"] = std::move(warnings);
    Json summary = Json::object();
    summary["pipeline_id"] = pipeline;
    summary["valid"] = valid;
    summary["estimated_bytes"] = bytes;
    summary["cost_usd_proxy"] = cost;
    // The confidence follows the kind of evidence: 0.65 for a stored spec, 0.3 for SQL nobody
    // checked, 0.82 once an engine looked at it.
    if (sql.empty())
        return {payload.dump(), tool_record(call.tool_name, std::move(summary), 0.65,
                                            "Pipeline spec existence check from workspace KB")};
    if (!checked)
        return {payload.dump(), tool_record(call.tool_name, std::move(summary), 0.3,
                                            "Pipeline SQL not validated: the engine has no dry run")};
    // Reached for SQL that failed its dry run as well as for SQL that passed; valid and
    // dryRunError hold the verdict.
    return {payload.dump(), tool_record(call.tool_name, std::move(summary), 0.82,
                                        "Pipeline SQL validated via engine dry-run (M5)")};
}

// Queues a patch and applies nothing. The recovery actions and the cost figures are constants, the
// same for every pipeline; only the id, failure_class and patch come from the caller.
ToolSuccess run_pipeline_propose_patch_tool(const ToolCall& call) {
    const std::string pipeline = required_string(call.input, "pipeline.propose_patch", "pipeline_id");
    MutationDocuments documents;
    // A braced list whose items are all pairs starting with a string becomes a JSON object; the
    // plain list of three action names below becomes an array.
    documents.before = {{"pipelineId", pipeline},
                        {"failureClass", input_string(call.input, "failure_class").value_or("schema_mismatch")}};
    documents.proposed = {{"recoverActions", {"retry", "quarantine", "backfill"}},
                          {"patch", input_value(call.input, "patch").value_or(Json::object())}};
    documents.after_preview = {{"status", "recovered_if_approved"}};
    // Json::array is spelled out because a braced list of one string can be read as the string
    // itself.
    documents.critic_reasons = Json::array({"automated_patch_generated"});
    documents.cost_preview = {{"rows", 25000}, {"usd_proxy", 0.1}, {"seconds_estimate", 45}};
    return queue_proposal(call, documents, 0.8, "Self-healing patch proposal queued for explicit approval");
}

// Serves three tools: wrangle.propose_patch goes through the queue and returns early, and the
// other names share the read-only answer below.
ToolSuccess run_wrangle_tool(const ToolCall& call) {
    const std::string dataset = required_string(call.input, call.tool_name, "dataset_id");
    if (call.tool_name == "wrangle.propose_patch") {
        MutationDocuments documents;
        documents.before = {{"datasetId", dataset}};
        documents.proposed = {{"patch", input_value(call.input, "patch").value_or(Json::object())}};
        documents.after_preview = {{"samplePreviewDelta", true}};
        documents.critic_reasons = Json::array({"schema_gate_required"});
        documents.cost_preview = {{"rows", sample_rows_hint(call.input)}, {"usd_proxy", 0.03}};
        return queue_proposal(call, documents, 0.76, "Wrangle mutations are proposal-only via unified queue");
    }
    // Schema validation reads no data, so it cannot report the schema as fine; the cast
    // suggestions only repeat the caller's columns.
    const bool validating = call.tool_name == "wrangle.validate_schema";
    // The status keeps the two read-only tools apart: validation answers "not_run", so that an
    // echoed column list is not taken for a passed check.
    const char* status = validating ? "not_run" : "ok";
    const char* rationale =
        validating ? "No schema validation ran: no data was read" : "Wrangle analysis computed without mutating state";
    Json payload = Json::object();
    payload["datasetId"] = dataset;
    payload["status"] = status;
    // The caller's columns value is passed on unchanged, whatever JSON kind it has; without one
    // the list is empty.
    payload["suggestions"] = input_value(call.input, "columns").value_or(Json::array());
    Json summary = {{"dataset_id", dataset}, {"status", status}};
    return {payload.dump(), tool_record(call.tool_name, std::move(summary), 0.7, rationale)};
}

// Returns a plan and stops there: it does not call queue_proposal, so no policy is checked and no
// proposal is stored. The template id is echoed without being looked up.
ToolSuccess run_transform_apply_template_tool(const ToolCall& call) {
    const std::string template_id = required_string(call.input, "transform.apply_template", "template_id");
    Json proposal = Json::object();
    proposal["template_id"] = template_id;
    // A missing target is written as null rather than left out, so the key is present in every
    // plan.
    proposal["target_dataset_id"] = input_value(call.input, "target_dataset_id").value_or(Json(nullptr));
    proposal["params"] = input_value(call.input, "params").value_or(Json::object());
    Json payload = Json::object();
    payload["planned"] = true;
    payload["notes"] = "Proposal-only: apply transforms via governed pipeline / HITL UI paths.";
    payload["proposal"] = std::move(proposal);
    return {payload.dump(),
            tool_record(call.tool_name, {{"planned", true}}, 0.55, "Non-executing transform template plan for review")};
}

// The validator's result is the whole payload, and the summary repeats two of its fields. Reading
// an absent key from a non-const Json would add it as null, and so put it in the payload too.
ToolSuccess run_mapping_validate_tool(const ToolCall& call) {
    Json mapping = validate_mapping_spec_v1(required_string(call.input, "mapping.validate", "mapping_spec_json"));
    Json summary = {{"mapping_id", mapping["mapping_id"]}, {"transform_count", mapping["transform_count"]}};
    return {mapping.dump(),
            tool_record(call.tool_name, std::move(summary), 0.88, "Mapping contract validated against deterministic v1 rules")};
}

// Queues the request with a copy of the full input, so that the person deciding sees what was
// asked; input that is not an object is stored as an empty object.
ToolSuccess run_lake_provision_tool(const ToolCall& call) {
    MutationDocuments documents;
    documents.before = {{"planned", false}};
    documents.proposed = {{"targetCatalog", input_string(call.input, "target_catalog").value_or("iceberg")},
                          {"inputs", call.input.is_object() ? call.input : Json::object()},
                          {"notes", "HITL-gated lakehouse provision handoff (Phase 4)."}};
    documents.after_preview = {{"effect", "provision_after_approval"}};
    // The risk written here is only shown with the proposal; the tier that the gate checks comes
    // from the tool. A null bytes_estimate says that no estimate was made.
    documents.cost_preview = {{"risk", "high"}, {"bytes_estimate", nullptr}};
    ToolSuccess out = queue_proposal(call, documents, 0.62,
                             "Lake provision requests route through unified HITL queue");
    // The catalogue's schema requires "planned"; nothing is provisioned until a person approves.
    Json payload = Json::parse(out.payload);
    payload["planned"] = true;
    // Only the payload text is replaced; the record from queue_proposal stays as it was. A refusal
    // thrown by the gate leaves the function before this point.
    out.payload = payload.dump();
    return out;
}

}  // namespace varnoth
