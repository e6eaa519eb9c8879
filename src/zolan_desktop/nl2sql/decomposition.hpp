// Decomposition of an analytical goal into a plan of steps (one planner call, cached by goal,
// semantic model and schema) and the execution of a plan: one model-written, validated query per
// step, run under the query guardrails on the engine the analysis began on.
#pragma once
#include "common/json.hpp"
#include "llm/llm_config.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

struct AppState;
class BoundEngine;
class KnowledgeBase;
class LlmState;

struct DecompositionStep {
    uint32_t id = 0;
    std::string title;
    std::string intent;
    std::string query_hint;
};

struct DecompositionPlan {
    std::vector<std::string> assumptions;
    std::vector<DecompositionStep> steps;
    std::string merge_strategy;

    Json to_json() const;
    // The cached and returned form: pretty JSON, two spaces, keys in field order.
    std::string to_plan_json() const;
};

// Both throw InvalidInput with the message the planner reports.
DecompositionPlan parse_decomposition_plan_strict(std::string_view reply);
DecompositionPlan parse_decomposition_plan(std::string_view reply);

// Hexadecimal SHA-256 of the trimmed, lower-cased goal, "::" and the semantic-model digest.
std::string decomposition_cache_goal_signature(std::string_view goal, std::string_view semantic_digest);

// The plan JSON text; throws Error with the model call's or the parsers' message.
std::string decompose_analysis(const AppState& app, LlmState& llm, const std::string& goal,
                               const std::string& schema_json);

struct DecompositionStepRun {
    uint32_t id = 0;
    std::string title;
    std::string status;  // "ok" or "failed"
    uint32_t retries = 0;
    std::string query_hint;
    std::optional<std::string> query;
    std::optional<uint64_t> row_count;
    std::optional<std::string> error;

    Json to_json() const;
};

struct DecompositionExecution {
    DecompositionPlan plan;
    std::string plan_json;
    std::vector<DecompositionStepRun> steps;

    Json to_json() const;
};

// Plans, then runs every step in list order (up to three attempts each) on the bound engine.
// Throws Error with the planning error, "No engine configured" when no source is connected, or
// the bound engine's refusal once another engine has been installed (no later step runs).
DecompositionExecution execute_decomposed_analysis(const AppState& app, LlmState& llm, const std::string& goal,
                                                   const std::string& schema_json, const BoundEngine& engine);

}  // namespace varnoth
