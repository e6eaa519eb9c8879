#include "mcp_server/mcp_tools.hpp"

#include "memory/catalog_store.hpp"
#include "memory/knowledge_base.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace varnoth::mcp_server {

namespace {

constexpr const char* kNoKnowledgeBase = "knowledge base not initialized yet";

Json text_result(const std::string& text, bool is_error) {
    Json item = Json::object();
    item["type"] = "text";
    item["text"] = text;
    Json out = Json::object();
    out["content"] = Json::array({item});
    out["isError"] = is_error;
    return out;
}

std::string pretty(const Json& value) {
    try {
        return value.dump(2, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception& e) {
        throw RpcError(kInternalError, std::string("serialize result: ") + e.what());
    }
}

[[noreturn]] void bad_params(const std::string& detail) {
    throw RpcError(kInvalidParams, "failed to deserialize parameters: " + detail);
}

Json nullable(const std::string& type, const std::string& description) {
    Json p = Json::object();
    p["type"] = Json::array({type, "null"});
    p["description"] = description;
    p["default"] = nullptr;
    return p;
}

Json object_schema(Json properties, Json required) {
    Json s = Json::object();
    s["type"] = "object";
    s["properties"] = std::move(properties);
    if (!required.empty()) s["required"] = std::move(required);
    return s;
}

Json tool(const std::string& name, const std::string& description, Json schema) {
    Json t = Json::object();
    t["name"] = name;
    t["description"] = description;
    t["inputSchema"] = std::move(schema);
    return t;
}

// Optional fields admit null; a wrong type is refused before the tool runs.
std::optional<std::string> optional_string(const Json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) bad_params(std::string("invalid type for `") + key + "`, expected a string");
    return it->get<std::string>();
}

std::optional<std::int64_t> optional_int(const Json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return std::nullopt;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_unsigned()) return static_cast<std::int64_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), INT64_MAX));
    bad_params(std::string("invalid type for `") + key + "`, expected i64");
}

std::string required_string(const Json& args, const char* key) {
    auto value = optional_string(args, key);
    if (!value) bad_params(std::string("missing field `") + key + "`");
    return *value;
}

Json list_datasets(const ToolState& state, const Json& args) {
    auto layer = optional_string(args, "layer");
    auto limit = optional_int(args, "limit");
    // A copy of the handle: the slot's lock is never held across the read.
    KnowledgeBaseRef kb = state.knowledge_base ? state.knowledge_base->get() : nullptr;
    if (!kb) return text_result(kNoKnowledgeBase, true);
    std::int64_t rows = limit ? std::clamp<std::int64_t>(*limit, 1, 500) : 200;
    std::vector<memory::CatalogDatasetRow> found;
    try {
        found = memory::list_catalog_datasets(*kb, layer, rows);
    } catch (const std::exception& e) {
        throw RpcError(kInternalError, std::string("list_catalog_datasets failed: ") + e.what());
    }
    Json list = Json::array();
    for (const auto& row : found) {
        Json s = Json::object();
        s["dataset_id"] = row.dataset_id;
        s["name"] = row.name;
        s["layer"] = row.layer;
        s["sink_uri"] = row.sink_uri;
        s["tags_json"] = row.tags_json;
        list.push_back(std::move(s));
    }
    return text_result(pretty(list), false);
}

Json describe_dataset(const ToolState& state, const Json& args) {
    std::string id = required_string(args, "dataset_id");
    KnowledgeBaseRef kb = state.knowledge_base ? state.knowledge_base->get() : nullptr;
    if (!kb) return text_result(kNoKnowledgeBase, true);
    std::optional<memory::CatalogDatasetRow> row;
    try {
        row = memory::get_catalog_dataset(*kb, id);
    } catch (const std::exception& e) {
        throw RpcError(kInternalError, std::string("get_catalog_dataset failed: ") + e.what());
    }
    if (!row) return text_result("no catalog dataset with id '" + id + "'", true);
    Json j = *row;
    return text_result(pretty(j), false);
}

}  // namespace

Json tools_list() {
    Json list_props = Json::object();
    list_props["layer"] = nullable("string", "Optional lake layer filter (raw / bronze / silver / gold / reporting).");
    list_props["limit"] = nullable("integer", "Optional max-rows. Defaults to 200; clamped to [1, 500].");
    list_props["limit"]["format"] = "int64";
    Json describe_props = Json::object();
    describe_props["dataset_id"] = {{"type", "string"}, {"description", "Varnoth dataset id (e.g. `ds_users`)."}};

    Json tools = Json::array();
    tools.push_back(tool("ping", "Health check \u2014 returns 'pong' so an agent can verify connectivity.",
                         object_schema(Json::object(), Json::array())));
    tools.push_back(tool("list_datasets",
                         "List catalog datasets registered in Varnoth. Optionally filter by lake layer. Returns a JSON array.",
                         object_schema(std::move(list_props), Json::array())));
    tools.push_back(tool("describe_dataset",
                         "Describe one catalog dataset by dataset_id. Returns the full catalog row + freshness metadata as JSON.",
                         object_schema(std::move(describe_props), Json::array({"dataset_id"}))));
    Json out = Json::object();
    out["tools"] = std::move(tools);
    return out;
}

Json call_tool(const ToolState& state, const std::string& name, const Json& arguments) {
    Json args = arguments.is_null() ? Json::object() : arguments;
    if (!args.is_object()) bad_params("expected an object of arguments");
    if (name == "ping") return text_result("pong", false);
    if (name == "list_datasets") return list_datasets(state, args);
    if (name == "describe_dataset") return describe_dataset(state, args);
    throw RpcError(kInvalidParams, "tool not found: " + name);
}

}  // namespace varnoth::mcp_server
