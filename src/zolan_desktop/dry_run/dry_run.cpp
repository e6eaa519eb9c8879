/*
 * Picks the dry run by the active engine's kind and folds the outcome into one DryRunResult. The
 * kind decides between a BigQuery request, a local parse and a bare status text; `checked` records
 * whether either of the first two was reached. The inner functions leave an unchecked result as
 * ok, and checked_or_failed turns it into a refusal. dry_run_sql chains the steps: run, refuse
 * what was not checked, then add soft warnings to what passed.
 */
#include "dry_run/dry_run.hpp"

#include "app/app_state.hpp"
#include "common/json_optional.hpp"
#include "common/log.hpp"
#include "nl2sql/soft_warnings.hpp"
#include "nl2sql/sql_validation.hpp"
#include "query_engine/bigquery/bigquery_engine.hpp"
#include "query_engine/kinds.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

constexpr std::string_view kLogTarget = "zolan_desktop_lib::dry_run";

// Relies on the struct's defaults: `ok` stays true and `checked` stays false, so a caller that
// reads `ok` alone would take this for a pass.
DryRunResult skipped(std::string engine) {
    DryRunResult r;
    r.engine = std::move(engine);
    return r;
}

DryRunResult bigquery_dry_run(const BigQueryBatchParams& params, const std::string& sql) {
    DryRunResult r;
    r.engine = std::string(kinds::kBigQuery);
    r.checked = true;
    try {
        // Constructed inside the try block, so a constructor that throws also ends as `ok` false
        // with its text.
        BigQueryEngine engine(params.project_id, params.dataset_id, params.service_account_key_json);
        BigQueryDryRunEstimate estimate = engine.dry_run(sql, params.dataset_id);
        r.ok = estimate.ok;
        r.error = estimate.error;
        // Bytes and cost are set only for an accepted query; otherwise both stay absent and become
        // null in the JSON, not zero.
        if (estimate.ok) {
            r.estimated_bytes = estimate.estimated_bytes;
            r.cost_usd_proxy = bigquery_cost_usd_proxy(estimate.estimated_bytes);
        }
    } catch (const std::exception& e) {
        // An answer that cannot be read is a failed dry run, never a free one.
        log::warn(kLogTarget, e.what());
        r.ok = false;
        r.error = e.what();
    }
    return r;
}

// Takes the SQL by value because trailing semicolons are cut before parsing: "SELECT 1;;" is
// validated as "SELECT 1".
DryRunResult local_validation(std::string sql) {
    while (!sql.empty() && sql.back() == ';') sql.pop_back();
    DryRunResult r;
    r.engine = kEmbeddedEngineWord;
    r.checked = true;
    // A returned text is the reason for refusal; an empty optional leaves the default `ok` true.
    if (auto refusal = validate_sql_ast_inner(sql)) {
        r.ok = false;
        r.error = std::move(refusal);
    }
    return r;
}

bool is_local_kind(std::string_view kind) {
    return kind == kinds::kLocalFiles || kind == "filesystem_local" || kind == kinds::kCloudStorage;
}

}  // namespace

Json DryRunResult::to_json() const {
    Json j = Json::object();
    j["ok"] = ok;
    j["error"] = or_null(error);
    j["estimated_bytes"] = or_null(estimated_bytes);
    j["estimated_rows"] = or_null(estimated_rows);
    j["cost_usd_proxy"] = or_null(cost_usd_proxy);
    j["engine"] = engine;
    return j;
}

DryRunResult run_dry_run_for_current_engine(const AppState& app, const std::string& sql) {
    return run_dry_run_on_engine(app, app.active_engine->get(), sql);
}

DryRunResult run_dry_run_on_engine(const AppState& app, const std::shared_ptr<QueryEngine>& engine,
                                   const std::string& sql) {
    const std::string kind = engine ? std::string(engine->engine_kind()) : "unknown";

    if (kind == kinds::kTrino || kind == kinds::kRedshift || kind == kinds::kPostgreSQL)
        return skipped(kind + "_explain_skipped");
    if (kind == kinds::kBigQuery) {
        std::optional<BigQueryBatchParams> params = app.bigquery_batch->get();
        if (!params) return skipped("bigquery_unconfigured");
        return bigquery_dry_run(*params, sql);
    }
    if (is_local_kind(kind)) return local_validation(sql);
    // Also reached with no engine, whose status text is then "unknown_no_dryrun".
    return skipped(kind + "_no_dryrun");
}

DryRunResult checked_or_failed(DryRunResult result) {
    // A status text is not a pass.
    if (!result.checked) {
        result.ok = false;
        result.error = "not checked: no dry run was made (" + result.engine + ")";
    }
    return result;
}

DryRunResult dry_run_sql(const AppState& app, const std::string& sql) {
    DryRunResult result = checked_or_failed(run_dry_run_for_current_engine(app, sql));
    if (!result.ok) return result;
    // Runs only after a pass, so a warning never overwrites a real error. The result then has `ok`
    // true together with an `error` text, which the "[soft] " prefix marks as advice.
    std::vector<std::string> warnings = collect_structural_soft_warnings(0, sql);
    if (warnings.empty()) return result;
    std::string joined;
    for (const auto& w : warnings) joined += (joined.empty() ? "" : "; ") + w;
    result.error = "[soft] " + joined;
    return result;
}

}  // namespace varnoth
