/*
 * Builds the dry-run report in stages: normalise the spec, validate its graph, check the
 * temporary-write request, sum the SQL sizes, then estimate. A stored pipeline is first looked up
 * for its spec text and joins the same path, where the stored policy is read and passed in. An
 * oversized SQL total makes the report invalid, while a policy refusal is only a warning and
 * leaves validity as it was.
 */
#include "pipeline/dry_run_report.hpp"

#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "memory/dry_run_policy_store.hpp"
#include "memory/pipeline_spec_store.hpp"
#include "pipeline/json_values.hpp"
#include "pipeline/spec_normalize.hpp"

#include <nlohmann/json.hpp>

#include <limits>

namespace varnoth::pipeline {

WorkspaceDryRunPolicy workspace_policy(const std::optional<memory::DryRunWorkspacePolicyRow>& row) {
    WorkspaceDryRunPolicy policy;
    if (!row) return policy;
    policy.cleanup_policy = row->cleanup_policy;
    policy.temp_prefix_uri = row->temp_prefix_uri;
    policy.retention_ttl_seconds = row->retention_ttl_seconds;
    // The row holds a number; anything but zero allows the writes.
    policy.allow_temp_writes = row->allow_temp_writes != 0;
    return policy;
}

bool spec_requests_temp_writes(const Json& spec) {
    const Json* dry_run = member(spec, "dry_run");
    const Json* allow = dry_run ? member(*dry_run, "allow_writes") : nullptr;
    return allow && *allow == true;
}

// The checks run in a fixed order and the first that fails gives the answer, so a report carries
// at most one such warning. A prefix of nothing but white space counts as missing.
std::optional<std::string> check_temp_writes_allowed(bool requested, const WorkspaceDryRunPolicy& policy) {
    if (!requested) return std::nullopt;
    if (!policy.allow_temp_writes) return "dry_run.allow_writes is true but workspace policy disallows temp writes";
    if (!policy.temp_prefix_uri || text::trim(*policy.temp_prefix_uri).empty())
        return "temp writes require dry_run_workspace_policy.temp_prefix_uri";
    if (policy.retention_ttl_seconds < 1) return "temp writes require retention_ttl_seconds > 0";
    const std::string_view cleanup = text::trim(policy.cleanup_policy);
    if (cleanup == "delete_prefix" || cleanup == "expire_only") return std::nullopt;
    return "cleanup_policy must be delete_prefix or expire_only";
}

DryRunReport build_dry_run_report(const std::string& spec_json, const WorkspaceDryRunPolicy& policy,
                                  uint64_t max_total_sql_bytes) {
    const NormalizedPipelineSpec normalized = normalize_pipeline_spec(spec_json);
    const Json& spec = normalized.spec;
    // Stays empty when max_depth is missing, negative, not an integer or beyond the signed range;
    // validate_dag then receives no depth.
    std::optional<int64_t> depth;
    if (const Json* limits = member(spec, "dag_limits"))
        if (const Json* max_depth = member(*limits, "max_depth"); max_depth && max_depth->is_number_integer())
            if (auto v = as_int64(*max_depth); v && *v >= 0) depth = *v;
    DryRunReport report;
    report.validation = validate_dag(normalized.node_ids, normalized.edges, depth);
    if (auto warning = check_temp_writes_allowed(spec_requests_temp_writes(spec), policy))
        report.policy_warnings.push_back(*warning);
    const Json* nodes = member(spec, "nodes");
    const Json node_list = nodes && nodes->is_array() ? *nodes : Json::array();
    uint64_t total = 0;
    for (const Json& node : node_list) {
        const uint64_t size = text_member(node, "sql").size();
        // The room left is compared before adding, since a wrapped sum would come out small and
        // slip under the limit below.
        total = size > std::numeric_limits<uint64_t>::max() - total ? std::numeric_limits<uint64_t>::max() : total + size;
    }
    // A total equal to the limit passes: with the default, 256000 bytes are accepted and 256001
    // are not.
    if (total > max_total_sql_bytes) {
        report.validation.errors.push_back("aggregated SQL length " + std::to_string(total) + " exceeds limit " +
                                           std::to_string(max_total_sql_bytes));
        // validate_dag settled this flag before the SQL was measured, so it has to be cleared
        // along with adding the error.
        report.validation.valid = false;
    }
    // Estimates are filled in for an invalid report too, from the counts the validation found.
    report.estimates =
        build_dry_run_estimates(node_list, report.validation.node_count, report.validation.edge_count);
    return report;
}

DryRunReport dry_run_pipeline_spec_report(const KnowledgeBase& kb, const std::string& spec_json) {
    return build_dry_run_report(spec_json, workspace_policy(memory::get_dry_run_workspace_policy(kb)));
}

DryRunReport dry_run_pipeline(const KnowledgeBase& kb, const std::string& pipeline_id) {
    auto row = memory::get_pipeline_spec(kb, pipeline_id);
    if (!row) throw InvalidInput("pipeline not found");
    return dry_run_pipeline_spec_report(kb, row->spec_json);
}

}  // namespace varnoth::pipeline
