// Reads of one operator-plane proposal and session, and the link from a proposal to the agent run
// its approval started.
#pragma once
#include "memory/rows/proposal_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth {

class KnowledgeBase;

namespace memory {

class Connection;

std::optional<OperatorPlaneProposalRow> get_operator_plane_proposal(const KnowledgeBase& kb, std::int64_t id);
std::optional<OperatorPlaneSessionRow> get_operator_plane_session(const KnowledgeBase& kb,
                                                                  const std::string& session_id);
std::optional<OperatorPlaneSessionRow> get_operator_plane_session(Connection& conn, const std::string& session_id);
// The linked run id, or nothing.
std::optional<std::string> get_operator_proposal_run_link(const KnowledgeBase& kb, std::int64_t proposal_id);
std::optional<std::string> get_operator_proposal_run_link(Connection& conn, std::int64_t proposal_id);
void put_operator_proposal_run_link(Connection& conn, std::int64_t proposal_id, const std::string& run_id);

}  // namespace memory
}  // namespace varnoth
