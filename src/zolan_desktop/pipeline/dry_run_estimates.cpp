/*
 * Puts rough duration, row and byte numbers on a pipeline without running its SQL. Every node adds
 * the length of its SQL to the bytes and a count read from its LIMIT clauses to the rows; the
 * duration is then built from the node and edge counts and those two sums. The sums stick at the
 * int64 maximum instead of wrapping, so huge input gives a large estimate, not a negative one.
 */
#include "pipeline/dry_run_estimates.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <limits>

#include "pipeline/json_values.hpp"
#include "pipeline/unicode_regex.hpp"

namespace varnoth::pipeline {
namespace {

constexpr int64_t kRowsPerNode = 50'000;
constexpr int64_t kMaxRows = 5'000'000;
constexpr int64_t kMaxBytes = 50'000'000;
constexpr int64_t kMinDurationMs = 50;

const UnicodeRegex kLimit("(?i)\\blimit\\s+(\\d+)");

// The operands here are not negative, so an overflow can only go upwards and the maximum is the
// right end to stop at.
int64_t estimate_saturating_add(int64_t a, int64_t b) {
    int64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<int64_t>::max() : sum;
}

int64_t saturating_mul(int64_t a, int64_t b) {
    int64_t product;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<int64_t>::max() : product;
}

// The last LIMIT number that reads as a 64-bit integer decides, capped per node.
int64_t node_rows(std::string_view sql) {
    int64_t rows = kRowsPerNode;
    for (std::string_view digits : kLimit.all_captures(sql)) {
        int64_t value = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec != std::errc() || end != digits.data() + digits.size()) continue;  // too large, or not ASCII digits
        // Each readable LIMIT replaces the one before: LIMIT 10 followed by LIMIT 200000 gives
        // 50000, the reverse gives 10.
        rows = std::min(value, kRowsPerNode);
    }
    return rows;
}

}  // namespace

Json to_json(const DryRunEstimates& estimates) {
    Json out = Json::object();
    out["duration_ms"] = or_null(estimates.duration_ms);
    out["rows"] = or_null(estimates.rows);
    out["bytes"] = or_null(estimates.bytes);
    out["confidence"] = estimates.confidence;
    return out;
}

Json to_json(const DryRunReport& report) {
    Json out = Json::object();
    out["validation"] = to_json(report.validation);
    out["estimates"] = to_json(report.estimates);
    out["policy_warnings"] = report.policy_warnings;
    return out;
}

DryRunEstimates build_dry_run_estimates(const Json& nodes, uint64_t node_count, uint64_t edge_count) {
    int64_t total_rows = 0;
    int64_t total_bytes = 0;
    for (const Json& node : nodes.is_array() ? nodes : Json::array()) {
        const std::string_view sql = text_member(node, "sql");
        total_bytes = estimate_saturating_add(total_bytes, static_cast<int64_t>(sql.size()));
        total_rows = estimate_saturating_add(total_rows, node_rows(sql));
    }
    // Clamping comes before the cast, which would turn a count above the signed range negative.
    auto as_signed = [](uint64_t v) {
        return static_cast<int64_t>(std::min<uint64_t>(v, std::numeric_limits<int64_t>::max()));
    };
    DryRunEstimates out;
    out.rows = std::min(total_rows, kMaxRows);
    out.bytes = std::min(total_bytes, kMaxBytes);
    // The duration uses the capped rows but the uncapped byte total.
    int64_t duration = saturating_mul(as_signed(node_count), 500);
    duration = estimate_saturating_add(duration, saturating_mul(as_signed(edge_count), 120));
    duration = estimate_saturating_add(duration, *out.rows / 200);
    duration = estimate_saturating_add(duration, total_bytes / 8'000);
    // Two nodes without LIMIT, one edge and 4000 bytes of SQL give 1000 + 120 + 100000 / 200 + 0 =
    // 1620; an empty pipeline gives 0 and is raised to 50.
    out.duration_ms = std::max(duration, kMinDurationMs);
    return out;
}

}  // namespace varnoth::pipeline
