// The two summaries kept for every sampled column: a distinct-value sketch and a frequency
// table, each with the column's null and row counts. A value is a byte string; no value is a
// SQL NULL. Plain values: no I/O, no locks.
#pragma once
#include "zolan_index/sketch/count_min.hpp"
#include "zolan_index/sketch/hll.hpp"
#include "zolan_index/sketch/sketch_summary.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnoth::zolan_index::sketch {

using Value = std::optional<std::string_view>;

inline constexpr std::size_t kPreviewBytes = 64;

// null_count / total_count, or 0.0 before anything was observed.
double null_fraction(std::uint64_t null_count, std::uint64_t total_count);

struct ColumnSketch {
    std::string column;
    std::optional<std::string> data_type;
    Hll hll;
    std::uint64_t null_count = 0;
    std::uint64_t total_count = 0;

    ColumnSketch() = default;
    ColumnSketch(std::string column_name, std::optional<std::string> type)
        : column(std::move(column_name)), data_type(std::move(type)) {}

    void observe(Value value);
    std::uint64_t ndv_estimate() const { return hll.estimate(); }
    ColumnSketchSummary summary() const;

    bool operator==(const ColumnSketch&) const = default;
};

// Note the order of the last two counts: it is also the stored order.
struct ColumnFreq {
    std::string column;
    std::optional<std::string> data_type;
    CountMin cms;
    std::vector<std::pair<std::string, std::uint64_t>> heavy_hitters;  // (preview, latest estimate)
    std::uint64_t top_k_capacity = 1;
    std::uint64_t total_count = 0;
    std::uint64_t null_count = 0;

    // A capacity of 0 is raised to 1.
    static ColumnFreq with_capacity(std::string column_name, std::optional<std::string> type, std::uint64_t k);

    void observe(Value value);
    ColumnFreqSummary summary() const;

    bool operator==(const ColumnFreq&) const = default;
};

// The first 64 bytes as UTF-8; each invalid sequence, a character the cut splits included,
// becomes one U+FFFD.
std::string value_preview(std::string_view value);

}  // namespace varnoth::zolan_index::sketch
