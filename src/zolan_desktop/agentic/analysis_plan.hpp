// The plan of one question: its lane, reasons, horizon, whether to decompose, the planned tools
// and sub-questions. Made by the Director model call or, without a model, by the lane classifier.
#pragma once
#include "common/json.hpp"
#include "nl2sql/analysis_mode.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

struct PlannedToolCall {
    std::string tool;
    std::string rationale;
    Json input_overrides;  // null when the planner gave none
};

struct AnalysisExecutionPlan {
    std::string lane;
    std::string primary_reason;
    std::vector<std::string> reasons;
    uint64_t recommended_horizon = 12;
    bool should_decompose = false;
    std::vector<PlannedToolCall> planned_tools;
    std::vector<std::string> subagent_goals;
    std::string director_reasoning;

    Json to_json() const;
};

// Deterministic lanes from phrase lists, the horizon pattern, temporal columns and the engine kind.
AnalysisExecutionPlan classify_analysis_lane(std::string_view question, std::string_view schema_json);

AnalysisExecutionPlan apply_analysis_mode_to_plan(AnalysisExecutionPlan plan, AnalysisMode mode);

// The "engine_kind" of the schema JSON, lower-cased; empty when absent.
std::string schema_engine_kind(std::string_view schema_json);

}  // namespace varnoth
