/*
 * Collects per-column statistics one value at a time and turns them into summary records.
 * ColumnSketch feeds non-null values to a distinct-count sketch; ColumnFreq feeds them to a
 * count-min sketch and keeps a bounded list of frequent previews beside it. In both, total_count
 * includes nulls.
 */
#include "zolan_index/sketch/column_sketch.hpp"

#include "common/unicode_text.hpp"

#include <algorithm>

namespace varnoth::zolan_index::sketch {

double null_fraction(std::uint64_t null_count, std::uint64_t total_count) {
    return total_count == 0 ? 0.0 : static_cast<double>(null_count) / static_cast<double>(total_count);
}

void ColumnSketch::observe(Value value) {
    ++total_count;
    if (!value) {
        ++null_count;
        return;
    }
    hll.insert(*value);
}

ColumnSketchSummary ColumnSketch::summary() const {
    return {column, data_type, ndv_estimate(), null_count, total_count, null_fraction(null_count, total_count)};
}

ColumnFreq ColumnFreq::with_capacity(std::string column_name, std::optional<std::string> type, std::uint64_t k) {
    ColumnFreq freq;
    freq.column = std::move(column_name);
    freq.data_type = std::move(type);
    freq.top_k_capacity = std::max<std::uint64_t>(k, 1);
    // Capped at 1024 so that a huge k does not allocate up front; the list can still grow to the
    // full capacity.
    freq.heavy_hitters.reserve(std::min<std::uint64_t>(freq.top_k_capacity, 1024));
    return freq;
}

void ColumnFreq::observe(Value value) {
    ++total_count;
    if (!value) {
        ++null_count;
        return;
    }
    // Counted before the estimate is read, so the estimate includes this occurrence. It is taken
    // for the whole value, while entries are matched by preview: values with the same first 64
    // bytes share one entry.
    cms.observe(*value);
    std::string preview = value_preview(*value);
    const std::uint64_t est = cms.estimate(*value);
    for (auto& entry : heavy_hitters) {
        if (entry.first == preview) {
            entry.second = est;
            return;
        }
    }
    if (heavy_hitters.size() < top_k_capacity) {
        heavy_hitters.emplace_back(std::move(preview), est);
        return;
    }
    // min_element keeps the earliest of equal counts.
    auto smallest = std::min_element(heavy_hitters.begin(), heavy_hitters.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
    // A tie leaves the list alone: with counts 5, 3, 3 an estimate of 3 changes nothing, and 4
    // replaces the first 3.
    if (smallest != heavy_hitters.end() && est > smallest->second) *smallest = {std::move(preview), est};
}

ColumnFreqSummary ColumnFreq::summary() const {
    // Filled by position, with total_count before null_count, the reverse of
    // ColumnSketch::summary.
    ColumnFreqSummary out{column, data_type, {}, 0.0, total_count, null_count};
    for (const auto& [preview, count] : heavy_hitters) out.top_values.push_back({preview, count});
    std::stable_sort(out.top_values.begin(), out.top_values.end(),
                     [](const TopValue& a, const TopValue& b) { return a.count_estimate > b.count_estimate; });
    // The guard prevents a division by zero when all rows are null. With 100 rows, 20 of them
    // null, and a top estimate of 60, the ratio is 60 / 80 = 0.75.
    if (!out.top_values.empty() && total_count > null_count)
        out.skew_ratio = static_cast<double>(out.top_values.front().count_estimate) /
                         static_cast<double>(total_count - null_count);
    return out;
}

std::string value_preview(std::string_view value) {
    return text::lossy_utf8(value.substr(0, std::min(value.size(), kPreviewBytes)));
}

}  // namespace varnoth::zolan_index::sketch
