#include "mcp_server/evidence_tool.hpp"

#include "common/ascii_case.hpp"
#include "common/json_describe.hpp"
#include "graph_index/evidence_pack.hpp"
#include "index_glue/sketch_storage.hpp"
#include "mcp_server/tool_support.hpp"
#include "memory/catalog_store.hpp"
#include "memory/connection.hpp"
#include "memory/knowledge_base.hpp"
#include "query_engine/engine.hpp"
#include "sessions/schema_read.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <set>

namespace varnoth::mcp_server {

namespace {

constexpr std::int64_t kCatalogueLimit = 500;
constexpr std::uint32_t kDefaultNodes = 48;
// A remote engine's schema read is a network call; the tool gives up on it rather than hang.
constexpr std::chrono::seconds kEvidenceSchemaTimeout{30};

struct Dataset {
    graph_index::CatalogDatasetHint hint;
    std::string tags_json;
};

// The stored tags hold every wanted tag. Tags that are not a JSON array of strings hold none.
bool has_all_tags(const std::string& tags_json, const std::vector<std::string>& wanted) {
    const Json stored = parse_json_or_discarded(tags_json);
    if (!stored.is_array()) return wanted.empty();
    return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& tag) {
        return std::find(stored.begin(), stored.end(), Json(tag)) != stored.end();
    });
}

std::vector<Dataset> read_catalogue(const KnowledgeBase& kb) {
    std::vector<memory::CatalogDatasetRow> rows;
    try {
        rows = memory::list_catalog_datasets(kb, std::nullopt, kCatalogueLimit);
    } catch (const std::exception& e) {
        throw RpcError(kInternalError, std::string("list_catalog_datasets failed: ") + e.what());
    }
    std::vector<Dataset> out;
    for (auto& row : rows)
        out.push_back({{row.dataset_id, row.name, row.layer, row.sink_uri, row.engine_table_binding}, row.tags_json});
    return out;
}

// The active engine's schema as compact JSON; none without an engine or when the read fails.
std::optional<std::string> engine_schema_json(const ToolState& state) {
    EngineRef engine = state.active_engine ? state.active_engine->get() : nullptr;
    if (!engine) return std::nullopt;
    try {
        return read_schema_within_deadline(*engine, kEvidenceSchemaTimeout).to_json().dump();
    } catch (const std::exception&) {
        return std::nullopt;  // the pack is then built without a schema
    }
}

using text::ascii_lower;

// The summaries of one dataset's stored sketches; none when they cannot be read or decoded.
template <class Read>
auto summaries_of(Read&& read) {
    std::vector<decltype(read().front().sketch.summary())> out;
    try {
        for (const auto& stored : read()) out.push_back(stored.sketch.summary());
    } catch (const std::exception&) {
        out.clear();  // that dataset contributes no statistics of this kind
    }
    return out;
}

// Column statistics by lower-cased dataset name. Datasets come newest first, and a name taken by
// a newer dataset is not handed to an older one that shares it when lower-cased.
void add_column_statistics(const KnowledgeBase& kb, const std::string& workspace_id, graph_index::EvidenceRequest& request) {
    std::set<std::string> seen;
    // One read transaction: a rebuild committing meanwhile cannot mix old and new sketches.
    auto conn = kb.acquire();
    memory::Transaction read(*conn);
    for (const auto& hint : request.catalog_hints) {
        const std::string key = ascii_lower(hint.name);
        if (!seen.insert(key).second) continue;
        auto sketches =
            summaries_of([&] { return list_column_sketches_for_dataset(*conn, workspace_id, hint.dataset_id); });
        if (!sketches.empty()) request.column_sketches[key] = std::move(sketches);
        auto freqs = summaries_of([&] { return list_column_freqs_for_dataset(*conn, workspace_id, hint.dataset_id); });
        if (!freqs.empty()) request.column_freqs[key] = std::move(freqs);
    }
}

}  // namespace

Json evidence_tool_definition() {
    Json props = Json::object();
    props["query"] = {{"type", "string"},
                      {"description",
                       "Natural-language query to ground the pack against\n(e.g. \"monthly active users by region\")."}};
    props["max_nodes"] = nullable("integer", "Optional cap on total nodes in the returned pack. Defaults to 48.");
    props["max_nodes"]["format"] = "uint";
    props["max_nodes"]["minimum"] = 0;
    props["workspace_id"] = nullable("string",
                                     "Workspace to search within. Defaults to \"default\" \u2014 the index is\n"
                                     "per-workspace, so omitting this is only correct in single-workspace\ninstalls.");
    props["tags"] = nullable("array",
                             "Optional metadata tag filter (\u00a73.3). When set, only docs that\ncarry **all** of these "
                             "tags pass through cosine scoring. Tags\nare bare strings; conventions: `layer:gold`, "
                             "`tier:platinum`,\n`owner:fin`. Empty list is treated as no filter.");
    props["tags"]["items"] = {{"type", "string"}};
    return tool("fetch_evidence_pack",
                "Fetch an evidence pack \u2014 a query-grounded subgraph of catalog datasets, schema, and pipelines "
                "\u2014 for use as LLM context. Returns the EvidencePack as JSON.",
                object_schema(std::move(props), Json::array({"query"})));
}

Json fetch_evidence_pack(const ToolState& state, const Json& args) {
    const std::string query = required_string(args, "query");
    const auto max_nodes = optional_u32(args, "max_nodes");
    const std::string workspace_id = optional_string(args, "workspace_id").value_or("default");
    const auto tags = optional_strings(args, "tags").value_or(std::vector<std::string>{});

    // Copies of the handles: no slot's lock is held across a read.
    KnowledgeBaseRef kb = state.knowledge_base ? state.knowledge_base->get() : nullptr;
    if (!kb) return text_result(kNoKnowledgeBase, true);

    graph_index::EvidenceRequest request;
    request.question = query;
    for (Dataset& d : read_catalogue(*kb))
        if (has_all_tags(d.tags_json, tags)) request.catalog_hints.push_back(std::move(d.hint));
    request.schema_json = engine_schema_json(state);
    request.max_nodes = max_nodes.value_or(kDefaultNodes);
    if (KnowledgeBaseRef again = state.knowledge_base->get()) add_column_statistics(*again, workspace_id, request);

    const graph_index::EvidencePack pack = graph_index::assemble_evidence_pack(std::move(request));
    return text_result(pretty(pack.to_json()), false);
}

}  // namespace varnoth::mcp_server
