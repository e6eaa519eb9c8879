// The grounding bundle of one question and its stored snapshot. This assembly keeps every table of
// the schema (the pruned schema is the input schema) and scores nothing; the record's shape and
// the snapshot are final.
#pragma once
#include "common/json.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

// The catalog facts of one dataset handed to the assembly.
struct CatalogDatasetHint {
    std::string dataset_id;
    std::string name;
    std::string layer;
    std::string sink_uri;
    std::optional<std::string> engine_table_binding;
};

struct EvidenceRequest {
    std::string query;
    std::optional<std::string> schema_json;
    std::vector<CatalogDatasetHint> catalog_datasets;
    std::vector<Json> pipelines;
    std::map<std::string, std::string> synonyms;  // lower-cased term -> canonical name
    std::set<std::string> semantic_tables;
};

struct EvidencePack {
    std::string query;
    Json nodes = Json::array();
    Json edges = Json::array();
    std::string pruned_schema_json;  // empty when no schema was given
    std::string schema_summary;
    std::vector<std::string> dropped_tables;

    // {"query", "nodes", "edges", "pruned_schema_json", "schema_summary", "dropped_tables"}
    Json to_json() const;
};

// Never fails.
EvidencePack assemble_evidence_pack(const EvidenceRequest& request);

// Stores the pack as compact JSON under the snapshot id (a second write replaces the row).
void record_evidence_pack_snapshot(const KnowledgeBase& kb, const std::string& snapshot_id, const std::string& call_id,
                                   const std::string& surface, const EvidencePack& pack);

}  // namespace varnoth
