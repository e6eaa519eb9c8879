/*
 * Answers agent tool calls about catalog datasets, schema proposals and column lineage, and
 * appends audit events to the run. A handler takes its arguments from call.input, reads or writes
 * rows through call.kb and returns two things: the full answer as JSON text and a tool_record with
 * a short summary of it. A dataset id that finds no row, or an absent proposal, ends the call with
 * a ToolFailure instead. The handlers keep no state between calls.
 */
#include "tool_dispatch/catalog_tools.hpp"

#include "common/json_optional.hpp"
#include "memory/agent_run_store.hpp"
#include "memory/catalog_store.hpp"
#include "memory/column_lineage_store.hpp"
#include "pipeline/schema_change_review.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace varnoth {

namespace {

// The label is the name of the input field, so a call that takes two ids tells which one failed,
// as in "Unknown right_dataset_id ds_9".
memory::CatalogDatasetRow dataset_or_fail(const ToolCall& call, const std::string& id, const char* label) {
    auto row = memory::get_catalog_dataset(*call.kb, id);
    if (!row) throw ToolFailure(std::string("Unknown ") + label + " " + id);
    return *row;
}

}  // namespace

ToolSuccess run_catalog_list_datasets_tool(const ToolCall& call) {
    // An absent limit means 200, and others are pulled into range rather than refused: 0 or -5
    // becomes 1, 5000 becomes 1000.
    const int64_t limit = std::clamp<int64_t>(input_integer(call.input, "limit").value_or(200), 1, 1000);
    Json datasets = Json::array();
    for (const auto& row : memory::list_catalog_datasets(*call.kb, input_string(call.input, "layer"), limit))
        datasets.push_back(memory::record_to_json(row));
    // The size has to be read before the array is moved into the answer below.
    Json summary = {{"dataset_count", datasets.size()}};
    return {Json{{"datasets", std::move(datasets)}}.dump(),
            tool_record(call.tool_name, std::move(summary), 0.9, "Catalog datasets loaded from workspace KB")};
}

ToolSuccess run_dataset_diff_tool(const ToolCall& call) {
    const std::string left_id = required_string(call.input, "dataset.diff", "left_dataset_id");
    const std::string right_id = required_string(call.input, "dataset.diff", "right_dataset_id");
    const auto left = dataset_or_fail(call, left_id, "left_dataset_id");
    const auto right = dataset_or_fail(call, right_id, "right_dataset_id");
    // Two absent hashes compare equal and an absent one differs from any present one. The diff
    // carries both hashes, null where absent, so a reader can tell "same hash" from "no hash on
    // either side".
    const bool equal = left.schema_hash == right.schema_hash;
    Json diff = Json::object();
    diff["left_dataset_id"] = left.dataset_id;
    diff["right_dataset_id"] = right.dataset_id;
    diff["left_version"] = left.version;
    diff["right_version"] = right.version;
    diff["left_schema_hash"] = or_null(left.schema_hash);
    diff["right_schema_hash"] = or_null(right.schema_hash);
    diff["schema_hash_equal"] = equal;
    diff["left_updated_at"] = left.updated_at;
    diff["right_updated_at"] = right.updated_at;
    return {Json{{"diff", std::move(diff)}}.dump(),
            tool_record(call.tool_name, {{"schema_hash_equal", equal}}, 0.85, "Catalog dataset metadata comparison from KB")};
}

// No age is computed and no threshold applied: the stored version, snapshot id and update time are
// handed over, and judging them is left to the reader of the answer.
ToolSuccess run_freshness_probe_tool(const ToolCall& call) {
    const std::string id = required_string(call.input, "freshness.probe", "dataset_id");
    const auto row = dataset_or_fail(call, id, "dataset_id");
    Json freshness = Json::object();
    freshness["dataset_id"] = row.dataset_id;
    freshness["layer"] = row.layer;
    freshness["sink_uri"] = row.sink_uri;
    freshness["schema_hash"] = or_null(row.schema_hash);
    freshness["version"] = row.version;
    freshness["last_snapshot_id"] = or_null(row.last_snapshot_id);
    freshness["catalog_uri"] = or_null(row.catalog_uri);
    freshness["warehouse_uri"] = or_null(row.warehouse_uri);
    freshness["updated_at"] = row.updated_at;
    Json summary = {{"version", row.version}, {"has_last_snapshot_id", row.last_snapshot_id.has_value()}};
    return {Json{{"freshness", std::move(freshness)}}.dump(),
            tool_record(call.tool_name, std::move(summary), 0.8, "Freshness proxy from catalog dataset metadata")};
}

ToolSuccess run_schema_evolve_preview_tool(const ToolCall& call) {
    auto proposal = input_value(call.input, "proposal");
    if (!proposal) throw ToolFailure("schema.evolve_preview requires proposal");
    // Without table_format the proposal is judged by the "delta" rules. The proposal is only
    // classified here; nothing is stored.
    auto result = pipeline::classify_schema_proposal(input_string(call.input, "table_format").value_or("delta"), *proposal);
    Json summary = {{"classification", result.breaking ? "Breaking" : "Compatible"},
                    {"blockers", result.blockers.size()}};
    return {Json{{"preview", result.to_json()}}.dump(),
            tool_record(call.tool_name, std::move(summary), 0.6,
                        "Schema evolution preview from governance rules (metadata-only)")};
}

// Serves two tools, told apart by call.tool_name alone. "lineage.trace" gets its events wrapped
// with the dataset id and counts, while any other name gets the bare event list.
ToolSuccess run_lineage_events_tool(const ToolCall& call) {
    const bool trace = call.tool_name == "lineage.trace";
    const std::string dataset = required_string(call.input, call.tool_name, "dataset_id");
    const int64_t limit = std::clamp<int64_t>(input_integer(call.input, "limit").value_or(200), 1, 1000);
    Json events = Json::array();
    int64_t upstream = 0;
    for (const auto& e : memory::list_column_lineage_events(*call.kb, dataset, input_string(call.input, "column_name"),
                                                            limit)) {
        // Adds 1 for an event that names an upstream dataset and 0 otherwise, so three events of
        // which two name the same upstream give 2: events are counted, not distinct datasets.
        upstream += e.upstream_dataset_id.has_value();
        events.push_back(memory::record_to_json(e));
    }
    // Taken while the array is still whole, since both answers below move it away before or while
    // the summary is built.
    const auto n = events.size();
    if (!trace)
        return {Json{{"events", std::move(events)}}.dump(),
                tool_record(call.tool_name, {{"event_count", n}}, 0.85, "Column lineage events stored in workspace KB")};
    Json out = Json::object();
    out["dataset_id"] = dataset;
    out["event_count"] = n;
    out["upstream_edges"] = upstream;
    out["events"] = std::move(events);
    return {Json{{"trace", std::move(out)}}.dump(),
            tool_record(call.tool_name, {{"event_count", n}, {"upstream_edges", upstream}}, 0.75,
                        "Column lineage events from workspace KB")};
}

ToolSuccess run_lineage_column_diff_tool(const ToolCall& call) {
    const std::string before = required_string(call.input, "lineage.column.diff", "before_run_id");
    const std::string after = required_string(call.input, "lineage.column.diff", "after_run_id");
    // Default and ceiling are higher than for the event list: 1000 when absent, 2000 at most.
    const int64_t limit = std::clamp<int64_t>(input_integer(call.input, "limit").value_or(1000), 1, 2000);
    Json diff = memory::column_lineage_diff(*call.kb, before, after, limit);
    return {Json{{"diff", std::move(diff)}}.dump(),
            tool_record(call.tool_name, {{"diff_keys", {"added", "removed"}}}, 0.65,
                        "Keyed diff over lineage events scoped to pipeline run ids")};
}

ToolSuccess run_audit_emit_tool(const ToolCall& call) {
    const std::string type = required_string(call.input, "audit.emit", "event_type");
    // Derived from the run id alone, so events emitted by one run share it: run "r1" gives
    // "lineage_r1".
    const std::string lineage_id = "lineage_" + call.run_id;
    Json event = Json::object();
    event["event_type"] = type;
    // An absent payload is stored as an empty object, which keeps the key in each event.
    event["payload"] = input_value(call.input, "payload").value_or(Json::object());
    event["lineage_id"] = lineage_id;
    // The event is written before the answer is made, so an exception here leaves without
    // reporting ok.
    memory::log_agent_event(*call.kb, call.run_id, std::nullopt, "audit_emit", event.dump());
    Json payload = {{"ok", true}, {"lineage_id", lineage_id}};
    return {payload.dump(), tool_record(call.tool_name, {{"ok", true}}, 0.9, "Audit event persisted on agent run")};
}

}  // namespace varnoth
