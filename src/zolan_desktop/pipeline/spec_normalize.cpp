/*
 * Turns the text of a pipeline spec into one graph: the version-2 document together with its node
 * ids and edges as plain lists. The entry point parses the text and picks a path by version number
 * and by the presence of a nodes array. A version-2 document is checked and kept nearly as
 * written, while a list of steps is rebuilt as a new document with a chain of edges. On both paths
 * the lists are filled first and the document is moved into the result last.
 */
#include "pipeline/spec_normalize.hpp"

#include <nlohmann/json.hpp>

#include <unordered_set>

#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "pipeline/json_values.hpp"

namespace varnoth::pipeline {
namespace {

// A text that is not empty after trimming, else nullopt.
std::optional<std::string> usable_text(const Json* value) {
    if (!value || !value->is_string()) return std::nullopt;
    std::string trimmed(text::trim(value->get_ref<const std::string&>()));
    // Blank text counts as absent, so callers have a single case to refuse or replace.
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// `from` wins whenever it is present, whatever its value.
std::optional<std::string> normalized_edge_end(const Json& edge, const char* primary, const char* fallback) {
    // An edge that is not an object is then reported as one lacking its from end.
    if (!edge.is_object()) return std::nullopt;
    const Json* value = member(edge, primary);
    return usable_text(value ? value : member(edge, fallback));
}

// Takes the document by value so that it can be edited and moved out without a copy. The trimmed
// ids go into the lists only; the nodes and edges in the document keep their spelling.
NormalizedPipelineSpec normalize_v2(Json doc) {
    NormalizedPipelineSpec out;
    std::unordered_set<std::string> seen;
    for (const Json& node : doc["nodes"]) {
        auto id = usable_text(member(node, "id"));
        if (!id) throw InvalidInput("each node requires a non-empty id");
        // Compared after trimming, so "a" and " a " are duplicates.
        if (!seen.insert(*id).second) throw InvalidInput("duplicate node id: " + *id);
        out.node_ids.push_back(std::move(*id));
    }
    const Json* edges = member(doc, "edges");
    if (edges && edges->is_array()) {
        for (const Json& edge : *edges) {
            auto from = normalized_edge_end(edge, "from", "source");
            if (!from) throw InvalidInput("each edge requires from/source");
            auto to = normalized_edge_end(edge, "to", "target");
            if (!to) throw InvalidInput("each edge requires to/target");
            out.edges.emplace_back(std::move(*from), std::move(*to));
        }
    }
    // Counted after the loops, so a faulty node or edge is reported before an excess of them.
    if (out.node_ids.size() > kMaxSpecNodes)
        throw InvalidInput("too many nodes (max " + std::to_string(kMaxSpecNodes) + ")");
    if (out.edges.size() > kMaxSpecEdges)
        throw InvalidInput("too many edges (max " + std::to_string(kMaxSpecEdges) + ")");
    // Kept as stored documents rely on it: a limit of 0 to 7 is raised to 64.
    auto limits = doc.find("dag_limits");
    if (limits != doc.end() && limits->is_object()) {
        auto depth = limits->find("max_depth");
        if (depth != limits->end()) {
            // Changed in place, before the document is moved out: 0 and 7 become 64, while 8 and
            // negative numbers stay as they are.
            auto value = as_int64(*depth);
            if (value && *value >= 0 && *value <= 7) *depth = 64;
        }
    }
    // A higher version number is accepted by the caller and is written back as 2.
    doc["version"] = 2;
    out.spec = std::move(doc);
    return out;
}

// Builds a node from one step and hands its id back through the last parameter. A step without a
// usable id is named by its zero-based position, so the first becomes "s0".
Json v1_node(const Json& step, size_t index, std::string& id) {
    auto given = usable_text(member(step, "id"));
    id = given ? *given : "s" + std::to_string(index);
    Json node = Json::object();
    node["id"] = id;
    const Json* kind = member(step, "kind");
    node["kind"] = kind && kind->is_string() ? *kind : Json("sql");
    // Copied as they are, without checks; a field not listed here does not reach the version-2
    // document.
    for (const char* key : {"sql", "python", "output_kind", "sink_uri", "table_format", "scd_template_id"})
        if (const Json* value = member(step, key)) node[key] = *value;
    return node;
}

NormalizedPipelineSpec normalize_v1(const Json& doc) {
    const Json* steps = member(doc, "steps");
    if (!steps || !steps->is_array()) throw InvalidInput("spec must include steps[] (v1) or nodes/edges (v2)");
    if (steps->size() > kMaxSpecSteps)
        throw InvalidInput("too many steps (max " + std::to_string(kMaxSpecSteps) + ")");
    NormalizedPipelineSpec out;
    Json nodes = Json::array();
    for (size_t i = 0; i < steps->size(); ++i) {
        std::string id;
        nodes.push_back(v1_node((*steps)[i], i, id));
        out.node_ids.push_back(std::move(id));
    }
    Json edges = Json::array();
    // Written as k + 1 < size because size - 1 would wrap round for an empty list. Steps s0, s1,
    // s2 give the edges s0 to s1 and s1 to s2; a single step gives none.
    for (size_t k = 0; k + 1 < out.node_ids.size(); ++k) {
        out.edges.emplace_back(out.node_ids[k], out.node_ids[k + 1]);
        Json edge = Json::object();
        edge["from"] = out.node_ids[k];
        edge["to"] = out.node_ids[k + 1];
        edges.push_back(std::move(edge));
    }
    Json spec = Json::object();
    spec["version"] = 2;
    // Only these top-level members are carried over. "dag_limits" is not among them, so a
    // converted document has no depth limit of its own.
    for (const char* key : {"description", "target_layer", "target_dataset_id", "quarantine", "dry_run"})
        if (const Json* value = member(doc, key)) spec[key] = *value;
    spec["edges"] = std::move(edges);
    spec["nodes"] = std::move(nodes);
    out.spec = std::move(spec);
    return out;
}

}  // namespace

NormalizedPipelineSpec normalize_pipeline_spec(std::string_view spec_text) {
    Json doc = parse_json(spec_text, "invalid JSON: ");
    if (!doc.is_object()) throw InvalidInput("pipeline spec must be a JSON object");
    const Json* version = member(doc, "version");
    const auto number = version ? as_int64(*version) : std::nullopt;
    const Json* nodes = member(doc, "nodes");
    // Both conditions must hold. A version-2 document without a nodes array goes down the steps
    // path and is refused there unless it has steps.
    if (number && *number >= 2 && nodes && nodes->is_array()) return normalize_v2(std::move(doc));
    return normalize_v1(doc);
}

std::optional<int64_t> spec_depth_limit(const Json& spec) {
    const Json* limits = member(spec, "dag_limits");
    const Json* depth = limits ? member(*limits, "max_depth") : nullptr;
    auto value = depth ? as_int64(*depth) : std::nullopt;
    // Zero is returned as a limit, not as "none"; in a normalised version-2 document the values 0
    // to 7 have already become 64.
    if (value && *value >= 0) return value;
    return std::nullopt;
}

}  // namespace varnoth::pipeline
