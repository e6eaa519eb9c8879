// Store operations of the graph and evidence family: evidence-pack snapshots, the artifact
// lineage log and the embedding cache count.
#pragma once
#include "memory/rows/graph_rows.hpp"
#include "memory/rows/lineage_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

// ---- evidence_pack_snapshots
// INSERT OR REPLACE: a second write under one id replaces the row and its creation time.
void insert_evidence_pack_snapshot(const KnowledgeBase& kb, const std::string& snapshot_id,
                                   const std::string& call_id, const std::string& surface, const std::string& query,
                                   const std::string& pack_json);
std::optional<EvidencePackSnapshotRow> get_evidence_pack_snapshot(const KnowledgeBase& kb,
                                                                  const std::string& snapshot_id);
// Newest first; limit clamped to 1..500; a given surface (even "") filters exactly.
std::vector<EvidencePackSnapshotRow> list_evidence_pack_snapshots(const KnowledgeBase& kb, std::int64_t limit,
                                                                  const std::optional<std::string>& surface);

// ---- lineage_events (recording is memory::record_lineage_event of the run store)
// Newest first; limit clamped to 1..1000; exact matches.
std::vector<LineageEventRow> list_lineage_events(const KnowledgeBase& kb, const std::string& artifact_type,
                                                 const std::string& artifact_id, std::int64_t limit);

// ---- embedding_cache
std::int64_t count_embedding_cache_vectors(const KnowledgeBase& kb, const std::string& model_id);

}  // namespace memory
}  // namespace varnoth
