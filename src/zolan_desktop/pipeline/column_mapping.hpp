// Wiring a source dataset's columns to the columns a target data contract promises: reading the
// contract, suggesting a source per target column, and checking a user's mapping.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace varnoth::pipeline {

struct TargetColumn {
    std::string name;
    std::optional<std::string> logical_type;
    bool required = false;
};

struct MappingSuggestion {
    std::string src;  // empty when no source matched
    std::string tgt;
    std::optional<std::string> expr;
    std::optional<std::string> cast;
    bool nullable = true;
    double confidence = 0.0;
    std::string rationale;
};

struct ColumnMappingInput {
    std::string src;
    std::string tgt;
    std::optional<std::string> expr;
    std::optional<std::string> cast;
    std::optional<bool> nullable;
};

struct MappingValidation {
    bool ok = true;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

Json to_json(const MappingSuggestion& suggestion);
Json to_json(const MappingValidation& validation);

// The columns of every `schema[].properties[]` of an ODCS document; an unreadable one has none.
std::vector<TargetColumn> extract_target_columns(std::string_view odcs_json);

// ASCII letters and digits only, letters lowered: Customer_ID and "customer id" are customerid.
std::string canonical_column_name(std::string_view name);

std::vector<MappingSuggestion> suggest_mappings(const std::vector<std::string>& source_columns,
                                                const std::vector<TargetColumn>& targets);

MappingValidation validate_mapping(const std::vector<ColumnMappingInput>& mapping,
                                   const std::vector<TargetColumn>& targets);

}  // namespace varnoth::pipeline
