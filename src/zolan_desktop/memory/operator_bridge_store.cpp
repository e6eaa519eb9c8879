/*
 * Looks up one proposal or session by its key, and stores or reads the run id kept for a proposal.
 * The overloads that take a Connection run on the caller's connection, so they see and join a
 * transaction open on it; the others acquire one for the length of the call.
 */
#include "memory/operator_bridge_store.hpp"

#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"

namespace varnoth::memory {

std::optional<OperatorPlaneProposalRow> get_operator_plane_proposal(const KnowledgeBase& kb, std::int64_t id) {
    auto conn = kb.acquire();
    auto rows = conn->query(
        "SELECT id, session_id, kind, title, payload_json, evidence_json, approval_status, created_at, updated_at "
        "FROM operator_plane_proposals WHERE id = ?1 LIMIT 1",
        {static_cast<long long>(id)});
    if (!rows.next()) return std::nullopt;
    return read_record<OperatorPlaneProposalRow>(rows);
}

std::optional<OperatorPlaneSessionRow> get_operator_plane_session(const KnowledgeBase& kb,
                                                                  const std::string& session_id) {
    // The acquired connection is a temporary that lives until the end of this full expression, so
    // it stays held for the whole delegated call.
    return get_operator_plane_session(*kb.acquire(), session_id);
}

std::optional<OperatorPlaneSessionRow> get_operator_plane_session(Connection& conn, const std::string& session_id) {
    auto rows = conn.query(
        "SELECT session_id, intent_text, constraints_json, schema_signature, require_approval, created_at, updated_at "
        "FROM operator_plane_sessions WHERE session_id = ?1 LIMIT 1",
        {session_id});
    if (!rows.next()) return std::nullopt;
    return read_record<OperatorPlaneSessionRow>(rows);
}

std::optional<std::string> get_operator_proposal_run_link(const KnowledgeBase& kb, std::int64_t proposal_id) {
    return get_operator_proposal_run_link(*kb.acquire(), proposal_id);
}

std::optional<std::string> get_operator_proposal_run_link(Connection& conn, std::int64_t proposal_id) {
    return conn.query_text("SELECT run_id FROM operator_plane_proposal_run_links WHERE proposal_id = ?1 LIMIT 1",
                           {static_cast<long long>(proposal_id)});
}

// Keeps one link per proposal: storing "a" and then "b" for proposal 7 leaves a single row holding
// "b", with updated_at renewed. The statement relies on proposal_id being unique, as ON CONFLICT
// needs that to detect the existing row.
void put_operator_proposal_run_link(Connection& conn, std::int64_t proposal_id, const std::string& run_id) {
    enforce_metadata_payload_size("operator_plane_proposal_run_links.run_id", run_id);
    conn.execute(
        "INSERT INTO operator_plane_proposal_run_links (proposal_id, run_id) VALUES (?1, ?2) "
        "ON CONFLICT(proposal_id) DO UPDATE SET run_id = excluded.run_id, updated_at = CURRENT_TIMESTAMP",
        {static_cast<long long>(proposal_id), run_id});
}

}  // namespace varnoth::memory
