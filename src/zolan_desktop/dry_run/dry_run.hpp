// SQL dry runs on whatever engine is active: BigQuery estimates the bytes a query would process
// (with a cost proxy), the embedded engines' kinds get a syntax-tree validation, every other kind
// a status text (`checked` false). A dry run never fails: problems come back as `ok` false with a text.
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace varnoth {

struct AppState;
class QueryEngine;

struct DryRunResult {
    bool ok = true;
    std::optional<std::string> error;
    std::optional<int64_t> estimated_bytes;
    std::optional<int64_t> estimated_rows;  // no dry run estimates rows
    std::optional<double> cost_usd_proxy;
    std::string engine;
    // Whether the engine looked at the SQL at all: a kind without a dry run answers ok with only
    // a status text in `engine`, which says nothing of the SQL. Not part of the JSON form.
    bool checked = false;

    Json to_json() const;  // snake_case keys in field order, absent values as null
};

// The word the local-engine validation puts into `engine`.
inline constexpr const char* kEmbeddedEngineWord = "duckdb";

// Takes `active_engine`, then (BigQuery only) `bigquery_batch`, each only to copy it; no lock is
// held during the service request.
// The local kinds' validation parses the SQL whatever schema the caller holds: the engine's kind,
// not a schema text, says what runs it.
DryRunResult run_dry_run_for_current_engine(const AppState& app, const std::string& sql);
// The same for an engine the caller took (null: no engine).
DryRunResult run_dry_run_on_engine(const AppState& app, const std::shared_ptr<QueryEngine>& engine,
                                   const std::string& sql);

// The result as a verdict for a caller that reports a pass: SQL no dry run looked at is `ok` false
// with "not checked: no dry run was made ({status})".
DryRunResult checked_or_failed(DryRunResult result);

// The command's form: the dry run, then for a successful one the structural soft warnings of the
// SQL as "[soft] {warning}; {warning}" in `error`; a kind without a dry run is not checked, as above.
DryRunResult dry_run_sql(const AppState& app, const std::string& sql);

}  // namespace varnoth
