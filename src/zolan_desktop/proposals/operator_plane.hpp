// Operator-plane sessions and their proposals: a session records one goal; its pending
// proposals are regenerated from the dataset catalog plus four phase stubs.
#pragma once
#include "memory/rows/proposal_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::proposals {

// "ops_" and 32 lower-case hexadecimal digits.
std::string new_session_id();

struct SessionRequest {
    std::string intent_text;
    std::optional<std::string> constraints_json;  // "{}" when absent
    std::optional<std::string> schema_signature;  // "" when absent
    std::optional<bool> require_approval;         // true when absent
};

memory::OperatorPlaneSessionRow create_operator_plane_session(const KnowledgeBase& kb, const SessionRequest& request);

// {"sessionId", "intentText", "constraintsJson", "schemaSignature", "requireApproval" (1 or 0),
// "createdAt", "updatedAt"}.
Json session_json(const memory::OperatorPlaneSessionRow& session);

// The schema JSON an approved proposal's agent run works against: the session, the proposal and
// the constraints, compact. Stored JSON texts are embedded as values; a text that is not one
// JSON value is embedded as a string.
std::string build_operator_schema_json(const memory::OperatorPlaneSessionRow& session,
                                       const memory::OperatorPlaneProposalRow& proposal);

// Reads the catalog (the 200 most recently updated datasets) first, then replaces the session's
// pending proposals in one transaction, so a failed catalog read changes nothing. The session's
// whole list, by id.
std::vector<memory::OperatorPlaneProposalRow> refresh_operator_plane_proposals(const KnowledgeBase& kb,
                                                                                const std::string& session_id,
                                                                                bool include_phase_stubs);

}  // namespace varnoth::proposals
