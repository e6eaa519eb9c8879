/*
 * Builds an evidence pack by passing the question and schema through, and stores a pack's JSON as
 * a snapshot.
 */
#include "nl2sql/evidence_pack.hpp"

#include "memory/nl2sql_store.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

Json EvidencePack::to_json() const {
    Json out = Json::object();
    out["query"] = query;
    out["nodes"] = nodes;
    out["edges"] = edges;
    out["pruned_schema_json"] = pruned_schema_json;
    out["schema_summary"] = schema_summary;
    out["dropped_tables"] = dropped_tables;
    return out;
}

EvidencePack assemble_evidence_pack(const EvidenceRequest& request) {
    EvidencePack pack;
    pack.query = request.query;
    // The fields not set here keep their empty defaults, so to_json still writes all six keys.
    pack.pruned_schema_json = request.schema_json.value_or("");
    return pack;
}

void record_evidence_pack_snapshot(const KnowledgeBase& kb, const std::string& snapshot_id, const std::string& call_id,
                                   const std::string& surface, const EvidencePack& pack) {
    // dump() throws on text that is not valid UTF-8, in which case nothing is stored.
    memory::insert_evidence_pack_snapshot(kb, snapshot_id, call_id, surface, pack.query, pack.to_json().dump());
}

}  // namespace varnoth
