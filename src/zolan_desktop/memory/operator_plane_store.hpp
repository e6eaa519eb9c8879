// Operator-plane sessions and the proposals of each session.
#pragma once
#include "memory/rows/proposal_rows.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

class Connection;

struct OperatorPlaneSessionDraft {
    std::string session_id;
    std::string intent_text;
    std::string constraints_json;
    std::string schema_signature;
    bool require_approval = true;
};

OperatorPlaneSessionRow create_operator_plane_session(const KnowledgeBase& kb, const OperatorPlaneSessionDraft& draft);

struct OperatorProposalDraft {
    std::string kind;
    std::string title;
    std::string payload_json;
    std::string evidence_json;
};

// Replaces the session's pending proposals by `drafts` (inserted in order, all pending) in one
// transaction; a pending proposal already linked to an agent run is kept. Decided proposals stay.
void replace_pending_operator_plane_proposals(const KnowledgeBase& kb, const std::string& session_id,
                                              const std::vector<OperatorProposalDraft>& drafts);

// Every proposal of the session, by id ascending.
std::vector<OperatorPlaneProposalRow> list_operator_plane_proposals(const KnowledgeBase& kb,
                                                                    const std::string& session_id);

// "pending", "approved" or "rejected"; anything else fails with "invalid approval_status". An id
// without a row changes nothing.
void set_operator_plane_proposal_status(const KnowledgeBase& kb, std::int64_t proposal_id, const std::string& status);
void set_operator_plane_proposal_status(Connection& conn, std::int64_t proposal_id, const std::string& status);

}  // namespace memory
}  // namespace varnoth
