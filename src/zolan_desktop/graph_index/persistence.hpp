// Evidence-pack snapshots: the stored copy of the pack that grounded one model call, which the
// evidence viewer reopens later.
#pragma once
#include "graph_index/evidence_pack.hpp"

#include <string>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::graph_index {

// Stores the pack as compact JSON; a second write under the snapshot id replaces the row.
void record_evidence_pack_snapshot(const KnowledgeBase& kb, const std::string& snapshot_id, const std::string& call_id,
                                   const std::string& surface, const EvidencePack& pack);

}  // namespace varnoth::graph_index
