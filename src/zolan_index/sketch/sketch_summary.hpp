// What a column sketch tells about its column, as evidence packs and prompts receive it: the
// distinct-count and null statistics of a HyperLogLog sketch, and the frequent values of a
// count-min sketch with their skew.
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth::zolan_index::sketch {

struct TopValue {
    std::string value_preview;
    std::uint64_t count_estimate = 0;

    Json to_json() const;  // {"value_preview", "count_estimate"}
};

struct ColumnSketchSummary {
    std::string column;
    std::optional<std::string> data_type;
    std::uint64_t ndv_estimate = 0;
    std::uint64_t null_count = 0;
    std::uint64_t total_count = 0;
    double null_freq = 0.0;

    // {"column", "data_type" (left out when absent), "ndv_estimate", "null_count", "total_count",
    // "null_freq"}
    Json to_json() const;
};

struct ColumnFreqSummary {
    std::string column;
    std::optional<std::string> data_type;
    std::vector<TopValue> top_values;  // by count, highest first
    double skew_ratio = 0.0;
    std::uint64_t total_count = 0;
    std::uint64_t null_count = 0;

    // {"column", "data_type" (left out when absent), "top_values", "skew_ratio", "total_count",
    // "null_count"}
    Json to_json() const;
};

}  // namespace varnoth::zolan_index::sketch
