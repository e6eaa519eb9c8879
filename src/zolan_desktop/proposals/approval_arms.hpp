// The arms that apply an approved proposal by its kind. Each arm's knowledge-base effects and the
// status change commit together; the outcome memory fact follows the commit, best effort, except
// where it is part of the approval (a gate's evidence, the record that a patch's SQL ran).
#pragma once
#include "app/app_state.hpp"
#include "memory/rows/proposal_rows.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace varnoth::proposals {

struct ApprovalContext {
    const KnowledgeBase& kb;
    std::string workspace_id;
    memory::UnifiedProposalRow proposal;
    // The revision approved: the latest when the decision began, and the one the person saw. Each
    // arm's status write is made only while it is still the latest.
    memory::UnifiedProposalRevisionRow revision;
    std::optional<std::string> decided_by;
    EngineRef engine;  // the active engine when the decision began; may be empty
};

bool has_approval_arm(std::string_view kind);

// The proposal's row after the approval.
memory::UnifiedProposalRow apply_approval_arm(const ApprovalContext& ctx);

// Writes one memory fact of the workspace (evidence as compact JSON); a failure is logged and
// dropped, since the decision it records has already been committed.
void write_outcome_fact(const KnowledgeBase& kb, const std::string& workspace_id, const std::string& scope,
                        const std::string& key, const std::string& value_text,
                        const std::optional<std::string>& decided_by, const Json& evidence);

}  // namespace varnoth::proposals
