/*
 * Gates reads of a dataset: each limit set in the contract's threshold is held against its
 * measured signal, and each failure adds a reason. A limit that is not set asks nothing, even when
 * its signal is missing. The checks run independently, so one call can report several failures
 * together.
 */
#include "contracts/consumption_gate.hpp"

#include <nlohmann/json.hpp>

#include <limits>

namespace varnoth::contracts {

namespace {

Json reason(const char* name, Json detail) {
    Json out = Json::object();
    out[name] = std::move(detail);
    return out;
}

Json unavailable(const char* field) { return reason("signal_unavailable", Json{{"field", field}}); }

}  // namespace

Json evaluate_consumption(const std::optional<ConsumptionThreshold>& threshold, const ConsumptionSignals& s) {
    Json reasons = Json::array();
    if (!threshold) reasons.push_back("no_threshold_defined");
    if (threshold) {
        const ConsumptionThreshold& t = *threshold;
        // The epsilon forgives rounding: with 0.3 required, an observed 0.29999999999999993 still
        // passes, while 0.29 is refused with both numbers in the reason.
        if (t.min_quality_pass_ratio) {
            if (!s.quality_pass_ratio)
                reasons.push_back(unavailable("quality_pass_ratio"));
            else if (*t.min_quality_pass_ratio > *s.quality_pass_ratio + std::numeric_limits<double>::epsilon())
                reasons.push_back(reason("quality_below_min", Json{{"observed", *s.quality_pass_ratio},
                                                                   {"required", *t.min_quality_pass_ratio}}));
        }
        // An age equal to the maximum still passes: with 60 allowed, 60 is fresh and 61 is stale.
        if (t.max_freshness_minutes) {
            if (!s.freshness_age_minutes)
                reasons.push_back(unavailable("freshness_age_minutes"));
            else if (*s.freshness_age_minutes > *t.max_freshness_minutes)
                reasons.push_back(reason("freshness_stale", Json{{"observed_minutes", *s.freshness_age_minutes},
                                                                 {"max_minutes", *t.max_freshness_minutes}}));
        }
        // An unset or false requirement skips the check. When it is required, an unmeasured signal
        // and a measured false give different reasons.
        if (t.required_provenance.value_or(false)) {
            if (!s.has_provenance)
                reasons.push_back(unavailable("has_provenance"));
            else if (!*s.has_provenance)
                reasons.push_back("provenance_missing");
        }
        if (t.min_row_count) {
            if (!s.row_count)
                reasons.push_back(unavailable("row_count"));
            else if (*s.row_count < *t.min_row_count)
                reasons.push_back(
                    reason("row_count_too_low", Json{{"observed", *s.row_count}, {"required", *t.min_row_count}}));
        }
    }
    Json out = Json::object();
    // Has to come before the move below, which empties reasons. Without a threshold the read is
    // allowed although the list holds no_threshold_defined.
    out["allow"] = !threshold || reasons.empty();
    out["reasons"] = std::move(reasons);
    return out;
}

}  // namespace varnoth::contracts
