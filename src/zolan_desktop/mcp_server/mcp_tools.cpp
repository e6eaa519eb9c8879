/*
 * Builds the answers to tools/list and tools/call. call_tool settles the argument object and picks
 * a handler by name; the dataset handlers read their arguments first, then take the knowledge base
 * handle, query the catalog and wrap the rows as pretty JSON in a text result. Failures go two
 * ways: a missing knowledge base or unknown dataset is a result with isError true, while bad
 * parameters and store errors are thrown as RpcError. The names and limits in tools_list are plain
 * text, so a change in call_tool or a handler must be repeated there.
 */
#include "mcp_server/mcp_tools.hpp"

#include "mcp_server/evidence_tool.hpp"
#include "mcp_server/tool_support.hpp"
#include "memory/catalog_store.hpp"
#include "memory/knowledge_base.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace varnoth::mcp_server {

namespace {

Json list_datasets(const ToolState& state, const Json& args) {
    auto layer = optional_string(args, "layer");
    auto limit = optional_int(args, "limit");
    // A copy of the handle: the slot's lock is never held across the read.
    KnowledgeBaseRef kb = state.knowledge_base ? state.knowledge_base->get() : nullptr;
    if (!kb) return text_result(kNoKnowledgeBase, true);
    // Out-of-range limits are pulled in rather than refused: 0 and -5 become 1, 9000 becomes 500,
    // and an absent or null limit gives 200.
    std::int64_t rows = limit ? std::clamp<std::int64_t>(*limit, 1, 500) : 200;
    std::vector<memory::CatalogDatasetRow> found;
    try {
        found = memory::list_catalog_datasets(*kb, layer, rows);
    } catch (const std::exception& e) {
        // Just the store read sits inside the try, so an RpcError thrown by pretty further down
        // keeps its own message.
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
    // An unknown id is a tool result with isError true, not a JSON-RPC error; RpcError is kept for
    // a read that failed.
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
    // nlohmann::json turns a braced list of pairs that each start with a string into an object, so
    // this is one property schema, not an array.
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
    tools.push_back(evidence_tool_definition());
    out["tools"] = std::move(tools);
    return out;
}

Json call_tool(const ToolState& state, const std::string& name, const Json& arguments) {
    // Null arguments count as {}. An array or a string is refused before the name is looked at,
    // even for ping, which reads no arguments.
    Json args = arguments.is_null() ? Json::object() : arguments;
    if (!args.is_object()) bad_params("expected an object of arguments");
    if (name == "ping") return text_result("pong", false);
    if (name == "list_datasets") return list_datasets(state, args);
    if (name == "describe_dataset") return describe_dataset(state, args);
    if (name == "fetch_evidence_pack") return fetch_evidence_pack(state, args);
    throw RpcError(kInvalidParams, "tool not found: " + name);
}

}  // namespace varnoth::mcp_server
