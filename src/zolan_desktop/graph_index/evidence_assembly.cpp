// Evidence assembly: retrieval, question tokens, re-admission by embedding, table, dataset and
// pipeline nodes, soft-FK neighbours, multi-hop join paths, ordering and limit, edges, summary.
#include "common/ascii_case.hpp"
#include "common/json_describe.hpp"
#include "common/json_optional.hpp"
#include "common/unicode_text.hpp"
#include "graph_index/evidence_pack.hpp"
#include "graph_index/evidence_summary.hpp"
#include "graph_index/fk_infer.hpp"
#include "graph_index/lineage_adapter.hpp"
#include "schema_rag/schema_retrieval.hpp"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>

#include <algorithm>
#include <unordered_map>

namespace varnoth::graph_index {

namespace {

// Used when the request's max_nodes is 0; zero therefore means the default, not an empty pack.
constexpr std::size_t kDefaultNodeLimit = 48;
constexpr std::size_t kMaxPathHops = 4;
// Bringing back a table that pruning dropped takes a higher score than the 0.5 that merely adds a
// second reason to a table already kept.
constexpr float kReadmitThreshold = 0.65f;
constexpr float kSecondEmbeddingThreshold = 0.5f;

// Letters and digits of any script.
bool is_alphanumeric(char32_t c) {
    // The alphabetic property does not cover decimal digits, so number categories are tested
    // separately below.
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Pieces of at least two bytes between non-alphanumeric characters, ASCII lower-cased; no stop
// words, duplicates kept. An invalid UTF-8 byte separates like punctuation.
std::vector<std::string> question_tokens(const std::string& question) {
    std::vector<std::string> tokens;
    std::string piece;
    // "Sales by EU-region 7" gives "sales", "by", "eu", "region"; the "7" is one byte and is
    // dropped. The length counts bytes, so a single two-byte letter such as "é" is kept. The piece
    // is cleared either way, so a dropped one never runs into the next.
    auto flush = [&] {
        if (piece.size() >= 2) tokens.push_back(text::ascii_lower(piece));
        piece.clear();
    };
    std::size_t i = 0;
    while (i < question.size()) {
        // Decoding moves `i` past the character, so the start is kept to copy its original bytes.
        const std::size_t start = i;
        const auto c = text::detail::decode(question, i);
        if (!c) {
            ++i;
            flush();
        } else if (is_alphanumeric(*c)) {
            piece.append(question, start, i - start);
        } else {
            flush();
        }
    }
    // A question that ends in a letter or digit has no separator after it; without this call its
    // last token would be lost.
    flush();
    return tokens;
}

// Kinds other than dataset and pipeline share the "table" prefix, so two such nodes with the same
// id would share one key.
const char* key_word(GraphNodeKind kind) {
    switch (kind) {
        case GraphNodeKind::CatalogDataset: return "dataset";
        case GraphNodeKind::Pipeline: return "pipeline";
        default: return "table";
    }
}

// The id keeps its letter case: "table:Orders" and "table:orders" are two keys. Code that holds a
// folded name must go through NodeMap::table_id_for_lower first.
std::string node_key(const GraphNodeRef& ref) { return std::string(key_word(ref.kind)) + ":" + ref.id; }

GraphNodeRef table_ref(const std::string& id) { return {GraphNodeKind::Table, id}; }

// Nodes by key in the order first inserted; a second insert under a key replaces the node in place.
class NodeMap {
public:
    void insert(EvidenceNode node) {
        // Built before the node is moved from, since the key is read out of it.
        const std::string key = node_key(node.node.node);
        if (const auto it = index_.find(key); it != index_.end()) {
            // Replacement is total: score, reasons and attributes of the earlier node are lost,
            // not merged. Callers that want to keep them test for the node first.
            nodes_[it->second] = std::move(node);
            return;
        }
        index_.emplace(key, nodes_.size());
        nodes_.push_back(std::move(node));
    }
    bool contains(const GraphNodeRef& ref) const { return index_.count(node_key(ref)) > 0; }
    // The pointer leads into the vector, so a later insert may leave it dangling; use it before
    // adding nodes.
    EvidenceNode* find(const GraphNodeRef& ref) {
        const auto it = index_.find(node_key(ref));
        return it == index_.end() ? nullptr : &nodes_[it->second];
    }
    // The table node a lower-case name stands for: the exact id first, else the first added.
    std::optional<std::string> table_id_for_lower(const std::string& lower) const {
        // The exact key is a hash lookup; only a name stored in another letter case costs the scan
        // over all nodes.
        if (index_.count("table:" + lower)) return lower;
        for (const auto& node : nodes_)
            if (node.node.node.kind == GraphNodeKind::Table && text::ascii_lower(node.node.node.id) == lower)
                return node.node.node.id;
        return std::nullopt;
    }
    std::vector<EvidenceNode>& nodes() { return nodes_; }

private:
    std::vector<EvidenceNode> nodes_;
    std::unordered_map<std::string, std::size_t> index_;
};

EvidenceNode make_node(GraphNodeKind kind, const std::string& id, const std::string& label, Json attributes,
                       EvidenceReason first) {
    // The starting score is the weight of the first reason alone. Reasons appended later do not
    // change it unless the caller raises the score itself.
    EvidenceNode node{{{kind, id}, label, std::move(attributes)}, base_weight(first), {}};
    node.reasons.push_back(std::move(first));
    return node;
}

bool has_reason_kind(const EvidenceNode& node, std::size_t index) {
    return std::any_of(node.reasons.begin(), node.reasons.end(), [&](const auto& r) { return r.index() == index; });
}

// Positions of alternatives inside the EvidenceReason variant. If the variant is reordered, these
// must change too; the compiler would not notice, and the pinned-first ordering would test the
// wrong reason.
constexpr std::size_t kPinnedIndex = 0;
constexpr std::size_t kLineageHopIndex = 3;

struct Retrieval {
    std::string pruned_schema_json;
    std::string summary;
    std::vector<std::string> kept_tables;
    std::vector<std::string> dropped_tables;
};

Retrieval retrieve(const EvidenceRequest& request) {
    // Without a schema every field stays empty. The empty schema text is later parsed to a
    // discarded value and replaced by an empty object, so the pack simply has no tables from
    // pruning.
    if (!request.schema_json || request.schema_json->empty()) return {};
    schema_rag::SchemaRetrievalHints hints{request.question, request.term_expansions, request.pinned_tables, {}};
    auto result = schema_rag::retrieve_schema_context(*request.schema_json, hints);
    return {std::move(result.schema_json), std::move(result.summary), std::move(result.kept_tables),
            std::move(result.dropped_tables)};
}

std::set<std::string> lowered(const auto& names) {
    std::set<std::string> out;
    for (const auto& name : names) out.insert(text::ascii_lower(name));
    return out;
}

// Tables the pruning left out whose embedding score is high enough come back.
std::set<std::string> readmit_by_embedding(const EvidenceRequest& request, Json& pruned_tables) {
    std::set<std::string> readmitted;
    // Scores are looked up by lower-case table name, so the keys of embedding_scores must already
    // be lower-case to match.
    if (request.embedding_scores.empty() || !request.schema_json) return readmitted;
    // Built from the pruned schema itself, so a table already present is not appended a second
    // time.
    std::set<std::string> kept;
    for (const auto& table : pruned_tables)
        if (table.is_object() && table.contains("name") && table["name"].is_string())
            kept.insert(text::ascii_lower(table["name"].get<std::string>()));
    const Json schema = parse_json_or_discarded(*request.schema_json);
    if (schema.is_discarded() || !schema.is_object() || !schema.contains("tables") || !schema["tables"].is_array())
        return readmitted;
    for (const auto& table : schema["tables"]) {
        if (!table.is_object() || !table.contains("name") || !table["name"].is_string()) continue;
        const std::string lower = text::ascii_lower(table["name"].get<std::string>());
        if (kept.count(lower)) continue;
        const auto score = request.embedding_scores.find(lower);
        // Written as a negated >= so that a NaN score is rejected too; a plain < would let it
        // through.
        if (score == request.embedding_scores.end() || !(score->second >= kReadmitThreshold)) continue;
        readmitted.insert(lower);
        // Appends the full entry from the unpruned schema, so the table returns with its columns.
        // The caller's array is changed in place, and the set returned tells which names came
        // back.
        pruned_tables.push_back(table);
    }
    return readmitted;
}

void add_table_nodes(const EvidenceRequest& request, const Json& pruned_tables, const std::vector<std::string>& tokens,
                     const std::set<std::string>& pinned, const std::set<std::string>& readmitted, NodeMap& nodes) {
    for (const auto& table : pruned_tables) {
        if (!table.is_object() || !table.contains("name") || !table["name"].is_string()) continue;
        const std::string name = table["name"].get<std::string>();
        const std::string lower = text::ascii_lower(name);
        // Share of question tokens found inside the table name. For "orders by region" and table
        // "orders", one of three tokens hits, giving about 0.33. Repeated tokens count each time,
        // in the hits and in the total. With no tokens it stays 0, which also avoids dividing by
        // zero.
        float lexical = 0.0f;
        if (!tokens.empty()) {
            std::size_t hits = 0;
            for (const auto& token : tokens)
                if (lower.find(token) != std::string::npos) ++hits;
            lexical = std::clamp(static_cast<float>(hits) / static_cast<float>(tokens.size()), 0.0f, 1.0f);
        }
        std::optional<float> embedding;
        if (const auto it = request.embedding_scores.find(lower); it != request.embedding_scores.end())
            embedding = it->second;

        // The first reason sets the score, so the order of these tests is the precedence: pinned,
        // then a name match, then readmission, with the fallback for tables kept on none of these
        // grounds.
        EvidenceReason first = reason::Fallback{};
        if (pinned.count(lower)) first = reason::Pinned{};
        else if (lexical > 0.0f) first = reason::LexicalMatch{lexical};
        else if (readmitted.count(lower)) first = reason::EmbeddingMatch{embedding.value_or(0.0f)};

        Json attributes = {{"columns", table.contains("columns") ? table["columns"] : Json(nullptr)}};
        EvidenceNode node = make_node(GraphNodeKind::Table, name, name, std::move(attributes), std::move(first));
        // Only raises the score: a name match of 0.33 with an embedding of 0.8 ends at 0.8, while
        // a pinned table stays at 1.0 and just gains the reason.
        if (embedding && !readmitted.count(lower) && *embedding >= kSecondEmbeddingThreshold) {
            node.reasons.push_back(reason::EmbeddingMatch{*embedding});
            if (*embedding > node.score) node.score = *embedding;
        }
        nodes.insert(std::move(node));
    }
}

void add_catalog_nodes(const EvidenceRequest& request, const std::vector<std::string>& kept_tables,
                       const std::vector<std::string>& tokens, NodeMap& nodes, std::vector<GraphEdge>& edges) {
    // Holds the tables kept by retrieval; those readmitted by embedding are not in this list.
    const auto kept = lowered(kept_tables);
    for (const auto& hint : request.catalog_hints) {
        const std::string lower = text::ascii_lower(hint.name);
        // One of three links is enough: the dataset name is a kept table, its binding is a kept
        // table, or a question token occurs in the dataset name.
        const bool matches =
            kept.count(lower) || (hint.engine_table_binding && kept.count(text::ascii_lower(*hint.engine_table_binding))) ||
            std::any_of(tokens.begin(), tokens.end(),
                        [&](const std::string& t) { return lower.find(t) != std::string::npos; });
        if (!matches) continue;
        Json attributes = {{"layer", hint.layer},
                           {"sink_uri", hint.sink_uri},
                           {"engine_table_binding", or_null(hint.engine_table_binding)}};
        nodes.insert(make_node(GraphNodeKind::CatalogDataset, hint.dataset_id, hint.name, std::move(attributes),
                               reason::CatalogRegistered{}));
        // Found without letter case, as the match above is: a binding "REGIONS" reaches table:regions.
        const std::string bound = hint.engine_table_binding && !hint.engine_table_binding->empty()
                                      ? *hint.engine_table_binding
                                      : hint.name;
        // Looks only at table nodes present so far, so table nodes must be added before catalog
        // nodes. Without a table the dataset node stays, but gets no edge.
        if (const auto table = nodes.table_id_for_lower(text::ascii_lower(bound)))
            edges.push_back({GraphEdgeKind::PipelineProduces,
                             {GraphNodeKind::CatalogDataset, hint.dataset_id},
                             table_ref(*table),
                             1.0f,
                             Json::object()});
    }
}

void add_pipeline_nodes(const EvidenceRequest& request, NodeMap& nodes, std::vector<GraphEdge>& edges) {
    for (const auto& hint : request.pipeline_hints) {
        if (!hint.output_dataset_id) continue;
        const GraphNodeRef dataset{GraphNodeKind::CatalogDataset, *hint.output_dataset_id};
        // Requires the dataset nodes to be in place: a pipeline joins the pack only through an
        // output dataset that is already there.
        if (!nodes.contains(dataset)) continue;
        nodes.insert(make_node(GraphNodeKind::Pipeline, hint.pipeline_id, hint.name, Json::object(),
                               reason::LineageHop{*hint.output_dataset_id, 1}));
        edges.push_back(
            {GraphEdgeKind::PipelineProduces, {GraphNodeKind::Pipeline, hint.pipeline_id}, dataset, 1.0f, Json::object()});
    }
}

// Nodes added here count for the keys that follow, so key order matters. With only table a
// present, keys a-b then b-c add both b and c; in the order b-c then a-b, the first key is skipped
// because neither end is present, and only b is added.
void add_fk_neighbours(const std::vector<InferredFk>& keys, NodeMap& nodes, std::vector<GraphEdge>& edges) {
    for (const auto& key : keys) {
        const bool has_from = nodes.contains(table_ref(key.from_table));
        const bool has_to = nodes.contains(table_ref(key.to_table));
        if (!has_from && !has_to) continue;
        // The reason names the key column on the side already present, the one the neighbour was
        // reached through.
        if (has_from && !has_to)
            nodes.insert(make_node(GraphNodeKind::Table, key.to_table, key.to_table, Json::object(),
                                   reason::InferredFkNeighbor{key.from_column}));
        else if (!has_from)
            nodes.insert(make_node(GraphNodeKind::Table, key.from_table, key.from_table, Json::object(),
                                   reason::InferredFkNeighbor{key.to_column}));
        edges.push_back({GraphEdgeKind::SoftFk,
                         table_ref(key.from_table),
                         table_ref(key.to_table),
                         key.confidence,
                         {{"from_column", key.from_column}, {"to_column", key.to_column}, {"reason", key.reason}}});
    }
}

// Pairs of table nodes joined by chains of two to four inferred keys. The path speaks lower-case
// names; they map back to the table nodes already present so a table keeps one node.
std::vector<TablePath> add_join_paths(const std::vector<InferredFk>& keys, NodeMap& nodes,
                                      std::vector<GraphEdge>& edges) {
    std::vector<TablePath> paths;
    // Built from all inferred keys, not just the edges drawn so far, so a path may cross tables
    // that have no node yet.
    const auto lineage = TableLineage::from_inferred_fks(keys);
    // A copy of the names taken before any bridge is added: inserts below may move the nodes in
    // memory, and bridges do not become endpoints of further pairs.
    std::vector<std::pair<std::string, std::string>> tables;  // (lower id, id)
    for (const auto& node : nodes.nodes())
        if (node.node.node.kind == GraphNodeKind::Table)
            tables.emplace_back(text::ascii_lower(node.node.node.id), node.node.node.id);
    // Sorting by folded name makes the pairs, and which end is the start, independent of the order
    // of insertion except for names equal without case.
    std::stable_sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    for (std::size_t i = 0; i < tables.size(); ++i)
        for (std::size_t j = i + 1; j < tables.size(); ++j) {
            auto path = lineage.paths_between(tables[i].first, tables[j].first, kMaxPathHops);
            // A single hop is a direct key, which add_fk_neighbours deals with; only paths through
            // at least one other table go on.
            if (!path || path->hops.size() < 2) continue;
            const std::string& start = tables[i].second;
            const std::string& end = tables[j].second;
            const auto n = static_cast<std::uint32_t>(path->hops.size());
            auto id_for = [&](const std::string& lower) { return nodes.table_id_for_lower(lower).value_or(lower); };
            // Stops before the last hop, whose target is the end node. With three hops a-b-c-d the
            // bridges are b at 1 hop and c at 2, scoring 0.7 and 0.49.
            for (std::uint32_t k = 0; k + 1 < n; ++k) {
                const std::string& bridge = path->hops[k].to_table;
                // A table already present under any letter case keeps its node, and with it its
                // score and reasons.
                if (nodes.table_id_for_lower(bridge)) continue;
                nodes.insert(make_node(GraphNodeKind::Table, bridge, bridge, {{"lineage_bridge_for", {start, end}}},
                                       reason::LineageHop{start, k + 1}));
            }
            // Edges are not merged: a hop lying on the paths of two pairs is added once for each.
            // The weight is a fixed 0.7, not the confidence of the key.
            for (const auto& hop : path->hops)
                edges.push_back({GraphEdgeKind::SoftFk,
                                 table_ref(id_for(hop.from_table)),
                                 table_ref(id_for(hop.to_table)),
                                 0.7f,
                                 {{"from_column", hop.from_column},
                                  {"to_column", hop.to_column},
                                  {"lineage_path_hops", n}}});
            // Records only the first path that ends at this table and leaves its score alone. The
            // start node gets no reason.
            if (auto* end_node = nodes.find(table_ref(end)); end_node && !has_reason_kind(*end_node, kLineageHopIndex))
                end_node->reasons.push_back(reason::LineageHop{start, n});
            // Moved last, because the bridges and edges above still read the hops.
            paths.push_back(std::move(*path));
        }
    return paths;
}

}  // namespace

EvidencePack assemble_evidence_pack(EvidenceRequest request) {
    const std::size_t limit = request.max_nodes == 0 ? kDefaultNodeLimit : request.max_nodes;
    Retrieval retrieval = retrieve(request);
    const auto tokens = question_tokens(request.question);
    const auto pinned = lowered(request.pinned_tables);

    // Exceptions are switched off, so empty or malformed text becomes a discarded value, replaced
    // on the next line.
    Json pruned = Json::parse(retrieval.pruned_schema_json, nullptr, false);
    if (pruned.is_discarded()) pruned = Json::object();
    Json pruned_tables = pruned.is_object() && pruned.contains("tables") && pruned["tables"].is_array()
                             ? pruned["tables"]
                             : Json::array();
    const auto readmitted = readmit_by_embedding(request, pruned_tables);
    // pruned_tables is a copy, so readmitted tables must be written back before the schema is
    // dumped for the pack.
    if (!readmitted.empty() && pruned.is_object()) pruned["tables"] = pruned_tables;

    NodeMap nodes;
    std::vector<GraphEdge> edges;
    // The order of the calls matters: datasets look for table nodes, pipelines for dataset nodes,
    // and the key and path steps extend the tables found by then.
    add_table_nodes(request, pruned_tables, tokens, pinned, readmitted, nodes);
    add_catalog_nodes(request, retrieval.kept_tables, tokens, nodes, edges);
    add_pipeline_nodes(request, nodes, edges);
    std::vector<InferredFk> keys;
    // Inferred from the full schema, so a neighbour can be a table that pruning left out.
    if (request.schema_json) keys = infer_soft_fks(*request.schema_json);
    add_fk_neighbours(keys, nodes, edges);
    std::vector<TablePath> paths;
    if (!keys.empty()) paths = add_join_paths(keys, nodes, edges);

    // Empties the vector behind the map while its index keeps the old positions, so `nodes` must
    // not be used after this.
    std::vector<EvidenceNode> kept = std::move(nodes.nodes());
    // Pinned nodes are compared first because a full name match also scores 1.0 and could
    // otherwise push them out. The stable sort keeps insertion order among equal scores. Pinning
    // gives priority, not exemption: with more pinned nodes than the limit, the last ones are cut.
    std::stable_sort(kept.begin(), kept.end(), [](const EvidenceNode& a, const EvidenceNode& b) {
        const bool pa = has_reason_kind(a, kPinnedIndex), pb = has_reason_kind(b, kPinnedIndex);
        if (pa != pb) return pa;
        return a.score > b.score;
    });
    if (kept.size() > limit) kept.resize(limit);

    // Taken after the cut, so that no edge refers to a node missing from the pack.
    std::set<std::string> kept_keys;
    for (const auto& node : kept) kept_keys.insert(node_key(node.node.node));
    EvidencePack pack;
    for (auto& edge : edges)
        if (kept_keys.count(node_key(edge.from)) && kept_keys.count(node_key(edge.to)))
            pack.edges.push_back(std::move(edge));

    // With nothing readmitted the text from retrieval is passed on as it is, not parsed and dumped
    // again.
    pack.pruned_schema_json = readmitted.empty() ? retrieval.pruned_schema_json : pruned.dump();
    for (auto& name : retrieval.dropped_tables)
        if (!readmitted.count(text::ascii_lower(name))) pack.dropped_tables.push_back(std::move(name));
    // Reads `kept` by its final content, so it comes after the cut and before `kept` is moved into
    // the pack.
    auto summary =
        summarize_evidence(kept, retrieval.summary, request.column_sketches, request.column_freqs, paths);
    pack.query = std::move(request.question);
    pack.nodes = std::move(kept);
    pack.schema_summary = std::move(summary.schema_summary);
    pack.column_sketches = std::move(summary.column_sketches);
    pack.column_freqs = std::move(summary.column_freqs);
    return pack;
}

}  // namespace varnoth::graph_index
