#include "tool_dispatch/tool_registry.hpp"

#include "common/error.hpp"
#include "drafting/nl_contracts.hpp"
#include "tool_dispatch/registry_text.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace varnoth {

namespace {

struct Catalogue {
    std::vector<AgentToolDefinition> tools;
    std::map<std::string, std::string, std::less<>> uncatalogued_outputs;
    // Every output schema's text, catalogued or not: each step's payload is checked against one.
    std::map<std::string, std::string, std::less<>> output_schemas;
};

// A document that does not parse is a defect of the build, not of input.
[[noreturn]] void fatal(const std::string& why) {
    std::fprintf(stderr, "embedded registry.json must parse: %s\n", why.c_str());
    std::abort();
}

Catalogue parse_embedded() {
    Catalogue out;
    try {
        Json doc = Json::parse(embedded_registry_json());
        doc.at("version");
        for (const Json& entry : doc.at("tools")) {
            AgentToolDefinition d;
            d.name = entry.at("name").get<std::string>();
            d.contract_version = entry.at("contract_version").get<std::string>();
            d.description = entry.at("description").get<std::string>();
            d.risk_tier = entry.at("risk_tier").get<std::string>();
            d.cancel_support = entry.at("cancel_support").get<bool>();
            d.approval_default = entry.at("approval_default").get<bool>();
            d.input_schema_json = entry.at("input_schema").dump();
            d.output_schema_json = entry.at("output_schema").dump();
            out.output_schemas.emplace(d.name, d.output_schema_json);
            out.tools.push_back(std::move(d));
        }
        if (auto extra = doc.find("uncatalogued_output_schemas"); extra != doc.end())
            for (const auto& [name, schema] : extra->items()) {
                out.uncatalogued_outputs.emplace(name, schema.dump());
                out.output_schemas.emplace(name, schema.dump());
            }
    } catch (const std::exception& e) {
        fatal(e.what());
    }
    return out;
}

const Catalogue& catalogue() {
    static const Catalogue c = parse_embedded();
    return c;
}

}  // namespace

Json AgentToolDefinition::to_json() const {
    Json j = Json::object();
    j["name"] = name;
    j["contract_version"] = contract_version;
    j["description"] = description;
    j["input_schema_json"] = input_schema_json;
    j["output_schema_json"] = output_schema_json;
    j["approval_default"] = approval_default;
    j["risk_tier"] = risk_tier;
    j["cancel_support"] = cancel_support;
    return j;
}

const std::vector<AgentToolDefinition>& tool_registry() { return catalogue().tools; }

const AgentToolDefinition* find_agent_tool(std::string_view name) {
    for (const auto& tool : tool_registry())
        if (tool.name == name) return &tool;
    return nullptr;
}

std::optional<std::string> agent_tool_output_schema(std::string_view name) {
    if (const auto* tool = find_agent_tool(name)) return tool->output_schema_json;
    const auto& extra = catalogue().uncatalogued_outputs;
    if (auto it = extra.find(name); it != extra.end()) return it->second;
    return std::nullopt;
}

void validate_or_bounded_repair(std::string_view tool_name, const Json& output, int /*repair_budget*/) {
    const auto& schemas = catalogue().output_schemas;
    auto schema = schemas.find(tool_name);
    if (schema == schemas.end()) throw InvalidInput("unknown tool for validation: " + std::string(tool_name));
    drafting::compiled_schema(schema->second).validate(output);
}

}  // namespace varnoth
