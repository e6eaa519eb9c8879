// The arm of an approved "dq_rule" proposal.
#pragma once
#include "proposals/approval_arms.hpp"

namespace varnoth::proposals {

// Stores the rule of the proposed document and approves the proposal in one transaction; the id
// the rule was stored under. Any failure of the rule is "dq_rule apply failed: {reason}".
std::string approve_dq_rule(const ApprovalContext& ctx, const Json& proposed);

}  // namespace varnoth::proposals
