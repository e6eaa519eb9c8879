// The data profile: what a sample of each table's rows says about its columns. Keys are written in
// field order; an absent optional leaves its key out, and a non-finite float is written as null.
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varnoth::quality {

struct NumericSummary {
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> mean;
};

struct TopValue {
    std::string value;
    std::optional<uint64_t> count_estimate;
};

struct TimeColumnProfile {
    std::string column;
    std::optional<std::string> min;
    std::optional<std::string> max;
    double confidence = 0.0;
};

struct IdCandidateProfile {
    std::string column;
    std::optional<uint64_t> distinct_estimate;
    std::optional<double> null_rate;
    double confidence = 0.0;
};

struct ColumnProfile {
    std::string name;
    std::string data_type;
    bool nullable = false;
    std::optional<double> null_rate;
    std::optional<uint64_t> distinct_estimate;
    std::optional<NumericSummary> numeric_summary;
    std::vector<TopValue> top_values;
    std::vector<std::string> role_hints;
    std::map<std::string, std::string> annotations;  // byte order of keys

    // The value form embedded in other results.
    Json to_json() const;
};

struct TableProfile {
    std::string name;
    std::optional<uint64_t> row_count_estimate;
    std::vector<TimeColumnProfile> time_columns;
    std::vector<IdCandidateProfile> id_candidates;
    std::vector<ColumnProfile> columns;
};

struct DataProfile {
    std::string schema_signature;
    std::optional<std::string> engine_kind;
    std::string generated_at_iso;
    std::vector<TableProfile> tables;
    std::vector<std::string> notes;

    Json to_json() const;
    // The stored form: two-space indentation, no trailing line break.
    std::string to_stored_text() const;
};

}  // namespace varnoth::quality
