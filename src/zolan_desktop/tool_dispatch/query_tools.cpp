/*
 * Runs or estimates SQL for the agent on the engine that call_engine returns. The execute and
 * sample tools share one chain, run_guarded: read-only check, guarded query, second capping, then
 * the answer with a short preview. The explain tool makes the same check but puts engine errors in
 * its payload, where the chain throws ToolFailure. The cost tool only asks for a dry run and falls
 * back to a guess from the SQL's length.
 */
#include "tool_dispatch/query_tools.hpp"

#include "app/app_state.hpp"
#include "common/json_optional.hpp"
#include "dry_run/dry_run.hpp"
#include "nl2sql/sql_blocks.hpp"
#include "nl2sql/sql_validation.hpp"
#include "query_engine/engine.hpp"
#include "query_engine/records.hpp"
#include "sessions/guardrails.hpp"
#include "sql/text_case.hpp"
#include "tool_dispatch/step_inputs.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace varnoth {

namespace {

// One read-only SELECT/WITH statement, nothing reaching files or other systems. The engine that
// will run it decides whether it is SQL at all (MongoDB's subset goes to its own translator), never
// the schema text the caller sent, which may describe another source.
void require_read_only(std::string_view sql, const EngineRef& engine) {
    // The engine may still be empty here, since both callers make this check before they test for
    // one.
    if (sql_target_of(engine) == SqlTarget::MongoSubset) return;
    if (auto refusal = validate_sql_ast_inner(sql)) throw ToolFailure("Refused SQL: " + *refusal);
}

// Throws ToolFailure for a missing engine or a failed query, so a returned result always comes
// from a query that ran.
CappedResult guarded_query(const EngineRef& engine, std::string_view sql) {
    QueryGuardrails limits = query_guardrails();
    if (!engine) throw ToolFailure("No engine configured. Please configure a data source first.");
    GuardedOutcome outcome = run_read_only_query_on_engine(engine, sql);
    if (!outcome.ok()) throw ToolFailure(outcome.error->message);
    // Kept because the second capping reports only its own cuts. If the first pass shortened the
    // rows and the rest fits the limits below, capped.truncated would be false although rows are
    // missing.
    const bool cut = outcome.capped->truncated;
    // The smaller byte limit wins: a configured 1000000 becomes 200000, while 50000 stays 50000.
    CappedResult capped = apply_query_result_caps(std::move(outcome.capped->result), limits.row_cap,
                                                  std::min(limits.byte_cap, kAgentQueryByteCap));
    capped.truncated = capped.truncated || cut;
    return capped;
}

// The payload carries all rows left after capping, the summary at most the first five. The
// truncated key is written only when something was cut, so its absence means a full result.
ToolSuccess query_success(const std::string& tool, const std::string& sql, CappedResult capped) {
    const QueryResult& result = capped.result;
    Json preview = Json::array();
    for (size_t i = 0; i < result.rows.size() && i < 5; ++i) preview.push_back(Json(result.rows[i]));
    Json summary = Json::object();
    summary["resolved_sql"] = sql;
    summary["row_count"] = result.row_count;
    summary["columns"] = result.columns;
    summary["preview_rows"] = std::move(preview);
    if (capped.truncated) summary["truncated"] = true;
    return {compact_json(result), tool_record(tool, std::move(summary), 0.75, "SQL executed against active query engine")};
}

ToolSuccess run_guarded(const ToolCall& call, const std::string& sql) {
    EngineRef engine = call_engine(call);  // copied, not held across the query
    // The check and the query use the same engine reference, so the rules applied are those of the
    // engine that runs the SQL.
    require_read_only(sql, engine);
    return query_success(call.tool_name, sql, guarded_query(engine, sql));
}

}  // namespace

std::string append_limit_if_missing(std::string_view text, uint64_t limit) {
    std::string trimmed(trim_white(text));
    // Lower-casing serves the search only, and the returned text keeps its case. SQL that has its
    // own limit keeps it, even one above the requested number; the row cap in guarded_query still
    // applies.
    if (sql::lower_unicode(trimmed).find(" limit ") != std::string::npos) return trimmed;
    while (!trimmed.empty() && trimmed.back() == ';') trimmed.pop_back();
    // With a limit of 500, "SELECT * FROM t;" becomes "SELECT * FROM t LIMIT 500"; a semicolon
    // left in place would end the statement before the limit.
    return trimmed + " LIMIT " + std::to_string(limit);
}

ToolSuccess run_execute_query_tool(const ToolCall& call) {
    return run_guarded(call, resolve_sql_for_step_dispatch(call));
}

ToolSuccess run_sample_representative_tool(const ToolCall& call) {
    auto sql = input_string(call.input, "sql");
    if (!sql) throw ToolFailure("sample.representative requires sql");
    // A missing value gives 500, 0 or a negative one gives 1, and 50000 gives 10000. The lower
    // bound also keeps the cast to unsigned below from wrapping.
    int64_t max_rows = std::clamp<int64_t>(input_integer(call.input, "max_rows").value_or(500), 1, 10000);
    // The limit is added before the read-only check, so the text checked is the text that runs.
    return run_guarded(call, append_limit_if_missing(*sql, static_cast<uint64_t>(max_rows)));
}

ToolSuccess run_sql_explain_plan_tool(const ToolCall& call) {
    auto sql = input_string(call.input, "sql");
    if (!sql) throw ToolFailure("sql.explain_plan requires sql");
    // The inner statement must itself be one read-only query, so EXPLAIN ANALYZE of a write
    // never reaches the engine.
    EngineRef engine = call_engine(call);
    require_read_only(*sql, engine);
    Json payload = Json::object();
    // A missing engine is an answer here, not a failure as in guarded_query: the step succeeds
    // with supported set to false.
    if (!engine) {
        payload["plan_text"] = "No engine configured";
        payload["supported"] = false;
    } else {
        // EXPLAIN is put in front only after the bare statement has passed the check.
        GuardedOutcome outcome = run_read_only_query_on_engine(engine, "EXPLAIN " + *sql);
        if (outcome.ok()) {
            payload["plan_text"] = compact_json(Json(outcome.capped->result.rows));
            payload["supported"] = true;
        } else {
            // An engine that cannot explain the statement also yields a normal answer, with its
            // message in place of the plan.
            payload["plan_text"] = outcome.error->message;
            payload["supported"] = false;
        }
    }
    Json summary = {{"supported", payload["supported"]}};
    return {compact_json(payload), tool_record(call.tool_name, std::move(summary), 0.5, "Engine-dependent EXPLAIN (best effort)")};
}

ToolSuccess run_cost_estimate_tool(const ToolCall& call) {
    const std::string sql = input_string(call.input, "sql").value_or("");
    // A dry run only: the engine estimates or parses the SQL, never runs it.
    DryRunResult dry = checked_or_failed(run_dry_run_on_engine(*call.app, call_engine(call), sql));
    // Only the byte figure decides whether the estimate counts as the engine's; rows and cost have
    // their own fallbacks.
    const bool from_engine = dry.estimated_bytes.has_value();
    constexpr int64_t kMaxBytes = 1'000'000'000;
    // Guesses 50 bytes per character of SQL, between 1 and 1000000000. The length is compared with
    // 20000000 first, so the product cannot pass the cap or overflow. 100 characters give 5000
    // bytes and, by the division below, 25 rows; empty SQL gives 1 byte and 0 rows.
    const int64_t heuristic =
        sql.size() >= static_cast<size_t>(kMaxBytes / 50) ? kMaxBytes
                                                          : std::max<int64_t>(static_cast<int64_t>(sql.size()) * 50, 1);
    const int64_t bytes = dry.estimated_bytes.value_or(heuristic);
    const int64_t rows = dry.estimated_rows.value_or(bytes / 200);
    const double cost = dry.cost_usd_proxy.value_or(0.0);
    // The summary's source and this number change together, so a reader can tell a length-based
    // guess from an engine figure.
    const double confidence = from_engine ? 0.8 : 0.3;
    Json payload = Json::object();
    payload["engine"] = dry.engine;
    payload["estimated_bytes"] = bytes;
    payload["estimated_rows"] = rows;
    payload["cost_usd_proxy"] = cost;
    payload["confidence"] = confidence;
    payload["dry_run_ok"] = dry.ok;
    payload["dry_run_error"] = or_null(dry.error);
    Json summary = Json::object();
    summary["engine"] = dry.engine;
    summary["estimated_bytes"] = bytes;
    summary["cost_usd_proxy"] = cost;
    summary["source"] = from_engine ? "engine_dryrun" : "heuristic";
    return {payload.dump(), tool_record(call.tool_name, std::move(summary), confidence,
                                        "Cost estimate from engine dry-run (M5) or SQL-length heuristic")};
}

}  // namespace varnoth
