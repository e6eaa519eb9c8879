// Dry-run reports: the graph, the size of its SQL, estimates and the temporary-write policy, all
// without running anything.
#pragma once
#include "common/json.hpp"
#include "memory/rows/run_target_rows.hpp"
#include "pipeline/dry_run_estimates.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::pipeline {

inline constexpr uint64_t kMaxTotalSqlBytes = 256'000;

struct WorkspaceDryRunPolicy {
    std::string cleanup_policy = "delete_prefix";
    std::optional<std::string> temp_prefix_uri;
    int64_t retention_ttl_seconds = 86'400;
    bool allow_temp_writes = false;
};

// The stored row, or the defaults when none is stored.
WorkspaceDryRunPolicy workspace_policy(const std::optional<memory::DryRunWorkspacePolicyRow>& row);

// True only for `dry_run.allow_writes` being the JSON value true.
bool spec_requests_temp_writes(const Json& spec);
// Why the request is refused by the policy, or nothing when it is allowed (or not made).
std::optional<std::string> check_temp_writes_allowed(bool requested, const WorkspaceDryRunPolicy& policy);

// Fails only when the spec does not normalise (the normaliser's message).
DryRunReport build_dry_run_report(const std::string& spec_json, const WorkspaceDryRunPolicy& policy,
                                  uint64_t max_total_sql_bytes = kMaxTotalSqlBytes);
// The report under the stored policy.
DryRunReport dry_run_pipeline_spec_report(const KnowledgeBase& kb, const std::string& spec_json);
// The report of a stored pipeline; "pipeline not found" when there is none.
DryRunReport dry_run_pipeline(const KnowledgeBase& kb, const std::string& pipeline_id);

}  // namespace varnoth::pipeline
