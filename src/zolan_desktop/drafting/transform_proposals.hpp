// Transform proposals: pipeline steps the model suggests to turn catalogued sources into a
// catalogued target, grounded in their contracts and the run target's SQL dialect. Only nodes
// with an id and a kind survive; nothing is stored.
#pragma once
#include "common/json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

struct AppState;
class LlmState;

namespace drafting {

struct TransformRequest {
    std::vector<std::string> source_dataset_ids;
    std::string target_dataset_id;
    std::optional<std::string> user_hint;
    std::optional<std::string> run_target_kind;
};

// The candidates of a reply already read as JSON: an array; an object's "proposals", else its
// "transforms", else its only member when that is an array; anything else none. Each kept
// candidate becomes {"node", "rationale", "confidence"}.
Json filter_transform_proposals(const Json& reply);

// The reply text (fences allowed) as JSON. Throws InvalidInput
// "LLM did not return JSON: {}\nfirst 200 chars: {}".
Json read_transform_reply(std::string_view reply);

// The system prompt for a dialect label.
std::string transform_system_prompt(const std::string& dialect);

// A JSON array of proposals. Argument checks come before any read or model call.
Json propose_transforms(const AppState& app, LlmState& llm, const TransformRequest& request);

}  // namespace drafting
}  // namespace varnoth
