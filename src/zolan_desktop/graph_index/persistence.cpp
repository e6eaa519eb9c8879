#include "graph_index/persistence.hpp"

#include "memory/graph_store.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::graph_index {

void record_evidence_pack_snapshot(const KnowledgeBase& kb, const std::string& snapshot_id, const std::string& call_id,
                                   const std::string& surface, const EvidencePack& pack) {
    memory::insert_evidence_pack_snapshot(kb, snapshot_id, call_id, surface, pack.query, pack.to_json().dump());
}

}  // namespace varnoth::graph_index
