/*
 * Turns an evidence pack into JSON and gives each kind of reason its weight. Both reason functions
 * branch at compile time on the alternative held by the variant, so they must be changed together
 * when a reason is added. Node and pack serialisation build on reason_to_json, while base_weight
 * supplies starting scores to the assembly.
 */
#include "graph_index/evidence_pack.hpp"

#include "common/json_float32.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::graph_index {

namespace {

// Works for both column sketches and frequencies; a summary type needs only a to_json method. A
// table with an empty list still appears, with an empty array.
template <class Summary>
Json statistics_to_json(const std::map<std::string, std::vector<Summary>>& by_table) {
    Json out = Json::object();
    for (const auto& [table, summaries] : by_table) {
        Json list = Json::array();
        for (const auto& summary : summaries) list.push_back(summary.to_json());
        out[table] = std::move(list);
    }
    return out;
}

}  // namespace

// The last branch takes every alternative not named before it: a new reason type would compile and
// be reported as "fallback" until it gets its own branch.
Json reason_to_json(const EvidenceReason& reason) {
    return std::visit(
        [](const auto& r) -> Json {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, reason::Pinned>) return {{"kind", "pinned"}};
            else if constexpr (std::is_same_v<R, reason::LexicalMatch>)
                return {{"kind", "lexical_match"}, {"score", json_float32(r.score)}};
            else if constexpr (std::is_same_v<R, reason::EmbeddingMatch>)
                return {{"kind", "embedding_match"}, {"score", json_float32(r.score)}};
            else if constexpr (std::is_same_v<R, reason::LineageHop>)
                return {{"kind", "lineage_hop"}, {"from", r.from}, {"hops", r.hops}};
            else if constexpr (std::is_same_v<R, reason::CatalogRegistered>) return {{"kind", "catalog_registered"}};
            else if constexpr (std::is_same_v<R, reason::InferredFkNeighbor>)
                return {{"kind", "inferred_fk_neighbor"}, {"via_column", r.via_column}};
            else return {{"kind", "fallback"}};
        },
        reason);
}

float base_weight(const EvidenceReason& reason) {
    return std::visit(
        [](const auto& r) -> float {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, reason::Pinned>) return 1.0f;
            else if constexpr (std::is_same_v<R, reason::LexicalMatch> || std::is_same_v<R, reason::EmbeddingMatch>)
                return r.score;
            else if constexpr (std::is_same_v<R, reason::LineageHop>) {
                // Two hops give 0.7 * 0.7 = 0.49, already less than an inferred neighbour; zero
                // hops would leave 1.0.
                float weight = 1.0f;  // 0.7 to the power hops, in float as the scores are
                for (std::uint32_t i = 0; i < r.hops; ++i) weight *= 0.7f;
                return weight;
            } else if constexpr (std::is_same_v<R, reason::CatalogRegistered>) return 0.6f;
            else if constexpr (std::is_same_v<R, reason::InferredFkNeighbor>) return 0.5f;
            else return 0.1f;
        },
        reason);
}

Json EvidenceNode::to_json() const {
    Json reason_list = Json::array();
    for (const auto& r : reasons) reason_list.push_back(reason_to_json(r));
    return {{"node", node.to_json()}, {"score", json_float32(score)}, {"reasons", std::move(reason_list)}};
}

Json EvidencePack::to_json() const {
    Json node_list = Json::array();
    for (const auto& node : nodes) node_list.push_back(node.to_json());
    Json edge_list = Json::array();
    for (const auto& edge : edges) edge_list.push_back(edge.to_json());
    // The pruned schema goes out as a JSON string, not as a nested object, so a reader has to
    // parse it again.
    Json out = {{"query", query},
                {"nodes", std::move(node_list)},
                {"edges", std::move(edge_list)},
                {"pruned_schema_json", pruned_schema_json},
                {"schema_summary", schema_summary},
                {"dropped_tables", dropped_tables}};
    // The two statistics keys are left out when empty, unlike "nodes" or "dropped_tables", which
    // are present as empty arrays; readers must allow for their absence.
    if (!column_sketches.empty()) out["column_sketches"] = statistics_to_json(column_sketches);
    if (!column_freqs.empty()) out["column_freqs"] = statistics_to_json(column_freqs);
    return out;
}

}  // namespace varnoth::graph_index
