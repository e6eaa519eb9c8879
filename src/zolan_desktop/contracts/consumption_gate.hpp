// Whether an agent may read a dataset: observed signals against the contract's consumption
// threshold. A signal the threshold needs but the caller did not measure denies.
#pragma once
#include "common/json.hpp"
#include "contracts/odcs_contract.hpp"

#include <optional>

namespace varnoth::contracts {

struct ConsumptionSignals {
    std::optional<double> quality_pass_ratio;
    std::optional<std::int64_t> freshness_age_minutes;
    std::optional<bool> has_provenance;
    std::optional<std::int64_t> row_count;
};

// {"allow", "reasons"}; reasons are "no_threshold_defined", "provenance_missing" or one-key
// objects (quality_below_min, freshness_stale, row_count_too_low, signal_unavailable).
Json evaluate_consumption(const std::optional<ConsumptionThreshold>& threshold, const ConsumptionSignals& signals);

}  // namespace varnoth::contracts
