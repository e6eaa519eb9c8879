/*
 * Both tools work on the knowledge base behind call.kb and return a JSON text together with a tool
 * record that sums it up in counts. Context assembly falls back on the call's schema and the run's
 * goal when the step gives none. Retrieval has no such fallback: without a query it fails before
 * the store is searched.
 */
#include "tool_dispatch/context_tools.hpp"

#include "memory/knowledge_base.hpp"
#include "memory/workspace_docs_store.hpp"
#include "tool_dispatch/context_bundle.hpp"
#include "tool_dispatch/schema_copies.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace varnoth {

ToolSuccess run_context_assemble_tool(const ToolCall& call) {
    const std::string schema_json = input_string(call.input, "schema_json").value_or(call.schema_json);
    const std::string goal = input_string(call.input, "goal").value_or(call.run.goal);
    ContextBundle bundle = assemble_context_bundle(*call.kb, schema_json, goal, input_string(call.input, "rag_query"),
                                                   input_integer(call.input, "rag_top_k").value_or(8));
    // Counted from the bundle itself, so fitting the returned text to size does not change these
    // numbers.
    Json summary = Json::object();
    summary["dataset_count"] = bundle.dataset_ids.size();
    summary["rag_hits"] = bundle.rag_snippets.size();
    summary["schema_signature"] = bundle.schema_signature;
    return {text_leaving_schema_out_to_fit(bundle.to_json()),
            tool_record(call.tool_name, std::move(summary), 0.82, "Catalog + schema + lexical RAG snippets assembled")};
}

ToolSuccess run_context_retrieve_documents_tool(const ToolCall& call) {
    auto query = input_string(call.input, "query");
    if (!query) throw ToolFailure("context.retrieve_documents requires query");
    // A missing limit gives 8, while 0 or -3 becomes 1 and 500 becomes 50.
    const int64_t limit = std::clamp<int64_t>(input_integer(call.input, "limit").value_or(8), 1, 50);
    Json hits = Json::array();
    for (const auto& chunk : memory::retrieve_unstructured_chunks(*call.kb, *query, limit)) hits.push_back(chunk);
    Json summary = {{"hit_count", hits.size()}};
    return {hits.dump(), tool_record(call.tool_name, std::move(summary), 0.7, "RAG retrieval over embedded document corpus")};
}

}  // namespace varnoth
