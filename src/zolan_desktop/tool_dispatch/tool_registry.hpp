// The agent tool catalogue: 61 tools with their tier, flags and the JSON Schemas of their input and
// output, built into the program and parsed once on first use.
#pragma once
#include "common/json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

struct AgentToolDefinition {
    std::string name;
    std::string contract_version;
    std::string description;
    std::string input_schema_json;   // compact, keys in catalogue order
    std::string output_schema_json;
    bool approval_default = false;
    std::string risk_tier;
    bool cancel_support = false;

    // The eight fields as keys, in this order; the schemas as JSON strings.
    Json to_json() const;
};

// The catalogue in its order; the same list for the life of the process.
const std::vector<AgentToolDefinition>& tool_registry();
const AgentToolDefinition* find_agent_tool(std::string_view name);

// The output schema of a catalogued tool, or of one of the executor's uncatalogued tools.
std::optional<std::string> agent_tool_output_schema(std::string_view name);

// Checks a tool's payload against its output schema. The repair budget is accepted for callers
// that pass one; nothing is repaired. Throws InvalidInput "unknown tool for validation: {name}" or
// the first 8 violations joined by "; " (drafting::validate_against_schema).
void validate_or_bounded_repair(std::string_view tool_name, const Json& output, int repair_budget);

}  // namespace varnoth
