/*
 * Copies finished summaries into JSON objects field by field, computing nothing; a frequency
 * summary converts its values through TopValue and keeps the order they already have.
 */
#include "zolan_index/sketch/sketch_summary.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::zolan_index::sketch {

Json TopValue::to_json() const { return {{"value_preview", value_preview}, {"count_estimate", count_estimate}}; }

Json ColumnSketchSummary::to_json() const {
    Json out = {{"column", column}};
    if (data_type) out["data_type"] = *data_type;
    out["ndv_estimate"] = ndv_estimate;
    out["null_count"] = null_count;
    out["total_count"] = total_count;
    out["null_freq"] = null_freq;
    return out;
}

Json ColumnFreqSummary::to_json() const {
    Json out = {{"column", column}};
    if (data_type) out["data_type"] = *data_type;
    // Starts as an explicit array so that a column without frequent values gives [] and not null.
    Json values = Json::array();
    for (const auto& value : top_values) values.push_back(value.to_json());
    out["top_values"] = std::move(values);
    out["skew_ratio"] = skew_ratio;
    out["total_count"] = total_count;
    out["null_count"] = null_count;
    return out;
}

}  // namespace varnoth::zolan_index::sketch
