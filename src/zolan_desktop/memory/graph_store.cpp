/*
 * Stores and reads evidence-pack snapshots, and reads lineage events and the embedding cache
 * count. Each function acquires a connection from the knowledge base, runs one SQL statement on it
 * and turns the result into records, so nothing is kept between calls. The two list functions
 * clamp their limit before it reaches SQL, where a negative LIMIT would otherwise mean no limit.
 */
#include "memory/graph_store.hpp"

#include "memory/knowledge_base.hpp"

#include <algorithm>

namespace varnoth::memory {

namespace {
// Shared by the single read and the list, so both hand the same columns to the record reader.
constexpr const char* kSnapshotColumns = "snapshot_id, call_id, surface, query, pack_json, created_at";
}

void insert_evidence_pack_snapshot(const KnowledgeBase& kb, const std::string& snapshot_id,
                                   const std::string& call_id, const std::string& surface, const std::string& query,
                                   const std::string& pack_json) {
    auto conn = kb.acquire();
    // created_at is not in the column list, so it is not carried over when REPLACE removes an
    // existing row and inserts the new one.
    conn->execute("INSERT OR REPLACE INTO evidence_pack_snapshots (snapshot_id, call_id, surface, query, pack_json) "
                  "VALUES (?1, ?2, ?3, ?4, ?5)",
                  {snapshot_id, call_id, surface, query, pack_json});
}

std::optional<EvidencePackSnapshotRow> get_evidence_pack_snapshot(const KnowledgeBase& kb,
                                                                  const std::string& snapshot_id) {
    auto conn = kb.acquire();
    auto rows = conn->query(std::string("SELECT ") + kSnapshotColumns +
                                " FROM evidence_pack_snapshots WHERE snapshot_id = ?1 LIMIT 1",
                            {snapshot_id});
    if (!rows.next()) return std::nullopt;
    return read_record<EvidencePackSnapshotRow>(rows);
}

std::vector<EvidencePackSnapshotRow> list_evidence_pack_snapshots(const KnowledgeBase& kb, std::int64_t limit,
                                                                  const std::optional<std::string>& surface) {
    // A limit of 0 or -5 becomes 1, and 9999 becomes 500.
    const long long effective = std::clamp<std::int64_t>(limit, 1, 500);
    auto conn = kb.acquire();
    const std::string select = std::string("SELECT ") + kSnapshotColumns + " FROM evidence_pack_snapshots ";
    // Presence is tested, not content. The limit is bound as ?2 behind a surface but as ?1 without
    // one, so the two statements can't share their parameter list.
    if (surface) {
        auto rows = conn->query(select + "WHERE surface = ?1 ORDER BY created_at DESC LIMIT ?2", {*surface, effective});
        return read_records<EvidencePackSnapshotRow>(rows);
    }
    auto rows = conn->query(select + "ORDER BY created_at DESC LIMIT ?1", {effective});
    return read_records<EvidencePackSnapshotRow>(rows);
}

std::vector<LineageEventRow> list_lineage_events(const KnowledgeBase& kb, const std::string& artifact_type,
                                                 const std::string& artifact_id, std::int64_t limit) {
    auto conn = kb.acquire();
    auto rows = conn->query(
        "SELECT lineage_id, parent_lineage_id, run_id, stage, artifact_type, artifact_id, payload_json, created_at "
        "FROM lineage_events WHERE artifact_type = ?1 AND artifact_id = ?2 ORDER BY created_at DESC LIMIT ?3",
        {artifact_type, artifact_id, static_cast<long long>(std::clamp<std::int64_t>(limit, 1, 1000))});
    return read_records<LineageEventRow>(rows);
}

std::int64_t count_embedding_cache_vectors(const KnowledgeBase& kb, const std::string& model_id) {
    auto conn = kb.acquire();
    // COUNT(*) yields one row even when nothing matches, so an unknown model gives 0 from the
    // query itself.
    auto rows = conn->query("SELECT COUNT(*) AS n FROM embedding_cache WHERE model_id = ?1", {model_id});
    return rows.next() ? rows.int64("n") : 0;
}

}  // namespace varnoth::memory
