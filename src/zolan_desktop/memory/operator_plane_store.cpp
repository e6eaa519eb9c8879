// Operator-plane sessions and proposals.
#include "memory/knowledge_base.hpp"
#include "memory/operator_plane_store.hpp"
#include "memory/stored_values.hpp"

namespace varnoth::memory {
namespace {

// A macro rather than a constant, so that the preprocessor's text joins the neighbouring string
// literals into one SQL literal.
#define OPERATOR_PROPOSAL_COLUMNS \
    "id, session_id, kind, title, payload_json, evidence_json, approval_status, created_at, updated_at"

// Covers the three long texts of a draft; `kind` is not measured. It needs no connection, so it
// can run before one is acquired.
void check_proposal_sizes(const OperatorProposalDraft& d) {
    enforce_metadata_payload_size("operator_plane_proposals.title", d.title);
    enforce_metadata_payload_size("operator_plane_proposals.payload_json", d.payload_json);
    enforce_metadata_payload_size("operator_plane_proposals.evidence_json", d.evidence_json);
}

}  // namespace

// Sizes are checked before a connection is taken, then the row is inserted and read back on that
// same connection. The read-back is what supplies created_at and updated_at, which the insert
// leaves to the database.
OperatorPlaneSessionRow create_operator_plane_session(const KnowledgeBase& kb, const OperatorPlaneSessionDraft& d) {
    enforce_metadata_payload_size("operator_plane.intent_text", d.intent_text);
    enforce_metadata_payload_size("operator_plane.constraints_json", d.constraints_json);
    enforce_metadata_payload_size("operator_plane.schema_signature", d.schema_signature);
    auto conn = kb.acquire();
    conn->execute("INSERT INTO operator_plane_sessions "
                  "(session_id, intent_text, constraints_json, schema_signature, require_approval) "
                  "VALUES (?1, ?2, ?3, ?4, ?5)",
                  {d.session_id, d.intent_text, d.constraints_json, d.schema_signature, d.require_approval ? 1 : 0});
    auto rows = conn->query("SELECT session_id, intent_text, constraints_json, schema_signature, require_approval, "
                            "created_at, updated_at FROM operator_plane_sessions WHERE session_id = ?1",
                            {d.session_id});
    if (!rows.next()) throw Error("operator session missing after insert");
    return read_record<OperatorPlaneSessionRow>(rows);
}

void replace_pending_operator_plane_proposals(const KnowledgeBase& kb, const std::string& session_id,
                                              const std::vector<OperatorProposalDraft>& drafts) {
    // Every draft is checked before anything is deleted: if the third of three is too large, the
    // session's current proposals are left as they were.
    for (const OperatorProposalDraft& d : drafts) check_proposal_sizes(d);
    auto conn = kb.acquire();
    // Deletion and inserts must stand or fall together. Without the transaction, a failing insert
    // would leave the old pending proposals gone and only some of the new ones stored.
    Transaction tx(*conn);
    // A proposal that already started an agent run keeps its link to that run.
    conn->execute("DELETE FROM operator_plane_proposals WHERE session_id = ?1 AND approval_status = 'pending' "
                  "AND id NOT IN (SELECT proposal_id FROM operator_plane_proposal_run_links)",
                  {session_id});
    // With 3 approved, 4 pending and 5 pending but linked to a run, only 4 is deleted; 3 and 5
    // remain beside the new rows. An empty `drafts` just clears the unlinked pending proposals.
    for (const OperatorProposalDraft& d : drafts)
        conn->execute("INSERT INTO operator_plane_proposals "
                      "(session_id, kind, title, payload_json, evidence_json, approval_status) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, 'pending')",
                      {session_id, d.kind, d.title, d.payload_json, d.evidence_json});
    tx.commit();
}

std::vector<OperatorPlaneProposalRow> list_operator_plane_proposals(const KnowledgeBase& kb,
                                                                    const std::string& session_id) {
    auto conn = kb.acquire();
    auto rows = conn->query("SELECT " OPERATOR_PROPOSAL_COLUMNS
                            " FROM operator_plane_proposals WHERE session_id = ?1 ORDER BY id ASC",
                            {session_id});
    return read_records<OperatorPlaneProposalRow>(rows);
}

void set_operator_plane_proposal_status(const KnowledgeBase& kb, std::int64_t proposal_id, const std::string& status) {
    set_operator_plane_proposal_status(*kb.acquire(), proposal_id, status);
}

// Only the value is checked, not the move: a decided proposal may be set back to "pending". It
// then falls under replace_pending_operator_plane_proposals again, which deletes it unless a run
// is linked.
void set_operator_plane_proposal_status(Connection& conn, std::int64_t proposal_id, const std::string& status) {
    if (status != "pending" && status != "approved" && status != "rejected")
        throw InvalidInput("invalid approval_status");
    conn.execute("UPDATE operator_plane_proposals SET approval_status = ?1, updated_at = CURRENT_TIMESTAMP "
                  "WHERE id = ?2",
                  {status, proposal_id});
}

}  // namespace varnoth::memory
