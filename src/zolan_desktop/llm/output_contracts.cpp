/*
 * Builds the JSON Schema that a model reply must match, chosen by operation name. The small node
 * builders at the top nest into each other, and each contract function is one expression over them
 * that returns a new tree. No state is shared, so a caller may change its schema freely, as the
 * Gemini request does when it strips members from it.
 */
#include "llm/output_contracts.hpp"

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

namespace varnoth {
namespace {

// A braced list whose elements are all pairs starting with a string becomes a JSON object in
// nlohmann, so this yields {"type": "string"} and not an array.
Json scalar(const char* type) { return Json{{"type", type}}; }
Json open_object() { return scalar("object"); }

// With at_least_one the node carries minItems 1, so [] breaks the contract; without it an empty
// list is a valid answer.
Json array_of(Json items, bool at_least_one = false) {
    Json node{{"type", "array"}};
    if (at_least_one) node["minItems"] = 1;
    node["items"] = std::move(items);
    return node;
}

// Property name, node, required.
struct Property {
    const char* name;
    Json node;
    bool required = true;
};

// Each property is listed under "properties", but only those with the required flag are also named
// in "required". A planned tool therefore requires ["tool", "rationale"], while input_overrides
// may be left out; a name outside the list is refused.
Json closed_object(std::vector<Property> properties) {
    Json node{{"type", "object"}, {"additionalProperties", false}};
    Json props = Json::object();
    Json required = Json::array();
    for (auto& p : properties) {
        props[p.name] = std::move(p.node);
        if (p.required) required.push_back(p.name);
    }
    node["properties"] = std::move(props);
    node["required"] = std::move(required);
    return node;
}

// inject_steps must be present even when nothing is to be added; the empty array is then the valid
// value.
Json replan_decision() {
    return closed_object({
        {"replan", scalar("boolean")},
        {"reasoning", scalar("string")},
        {"inject_steps", array_of(closed_object({{"tool", scalar("string")}, {"rationale", scalar("string")}}))},
    });
}

Json director_plan() {
    return closed_object({
        {"lane", scalar("string")},
        {"reasoning", scalar("string")},
        {"planned_tools", array_of(closed_object({{"tool", scalar("string")},
                                                  {"rationale", scalar("string")},
                                                  {"input_overrides", open_object(), false}}),
                                   true)},
        {"spawn_subagents", scalar("boolean")},
        {"subagent_goals", array_of(scalar("string"))},
    });
}

Json semantic_model() {
    return closed_object({
        {"entities", array_of(closed_object({{"name", scalar("string")},
                                             {"table", scalar("string")},
                                             {"grain", scalar("string")},
                                             {"candidate_measures", array_of(scalar("string"))},
                                             {"candidate_dimensions", array_of(scalar("string"))}}),
                              true)},
        {"relationships", array_of(closed_object({{"from_entity", scalar("string")},
                                                  {"to_entity", scalar("string")},
                                                  {"join_keys", array_of(scalar("string"))},
                                                  {"confidence", scalar("number")}}))},
        {"notes", scalar("string")},
    });
}

Json decomposition_plan() {
    return closed_object({
        {"assumptions", array_of(scalar("string"))},
        {"steps", array_of(closed_object({{"id", scalar("integer")},
                                          {"title", scalar("string")},
                                          {"intent", scalar("string")},
                                          {"query_hint", scalar("string")}}),
                           true)},
        {"merge_strategy", scalar("string")},
    });
}

}  // namespace

// Both decomposition operations share one schema. Adding a name here also changes what is sent in
// JSON mode: Gemini gains a responseSchema, and OpenAI models that support it move from
// json_object to a strict schema.
std::optional<Json> structured_output_contract_schema(std::string_view operation) {
    if (operation == "agent_replan_check") return replan_decision();
    if (operation == "agent_director_plan") return director_plan();
    if (operation == "build_semantic_model") return semantic_model();
    if (operation == "decompose_analysis" || operation == "execute_decomposition_plan") return decomposition_plan();
    return std::nullopt;
}

}  // namespace varnoth
