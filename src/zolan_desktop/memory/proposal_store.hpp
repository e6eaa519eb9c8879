// The unified proposal queue (proposals and their numbered revisions) and the layout snapshots of
// approved dashboards. The queue belongs to no workspace and knows nothing of kinds or roles.
#pragma once
#include "memory/rows/proposal_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

class Connection;

struct UnifiedProposalDraft {
    std::string request_id;
    std::string kind;
    std::string title;
    std::string risk_tier;
    std::int64_t priority = 50;
    std::optional<std::string> owner;
    std::optional<std::string> source_tool;
    std::optional<std::string> source_run_id;
    std::string before_json;
    std::string proposed_json;
    std::string after_preview_json;
    std::string critic_reasons_json;
    std::string cost_preview_json;
};

// Idempotent on (request_id, kind): the stored row whatever its state, or a new pending row with
// revision 1, written together. Two overlapping enqueues of one new pair both get the one row.
UnifiedProposalRow enqueue_unified_proposal(const KnowledgeBase& kb, const UnifiedProposalDraft& draft);

std::optional<UnifiedProposalRow> get_unified_proposal(const KnowledgeBase& kb, std::int64_t proposal_id);
std::optional<UnifiedProposalRow> get_unified_proposal(Connection& conn, std::int64_t proposal_id);

struct UnifiedProposalFilter {
    std::optional<std::string> status;
    std::optional<std::string> kind;
    std::optional<std::string> risk_tier;
    std::optional<std::string> owner;
};

// Highest priority first, then newest; the limit is clamped to 1..1000.
std::vector<UnifiedProposalRow> list_unified_proposals(const KnowledgeBase& kb, const UnifiedProposalFilter& filter,
                                                       std::int64_t limit);

struct ProposalDecisionFields {
    std::optional<std::string> decided_by;
    std::optional<std::string> rejection_category;
    std::optional<std::string> rejection_reason_text;
};

// "pending", "approved" or "rejected"; anything else fails with "invalid unified proposal status".
// `only_from_pending` and `at_revision` as for write_unified_proposal_status.
UnifiedProposalRow set_unified_proposal_status(const KnowledgeBase& kb, std::int64_t proposal_id,
                                               const std::string& status, const ProposalDecisionFields& fields,
                                               bool only_from_pending = false,
                                               std::optional<std::int64_t> at_revision = std::nullopt);

// The status change alone, on a connection whose transaction the caller holds. With
// `only_from_pending` a proposal that is not pending is left alone and the call fails with
// "proposal_not_pending_or_missing". With `at_revision` the change is made only while that is the
// proposal's latest revision, checked in the same statement, so a revision added after a person
// saw the proposal is never decided for them; otherwise the call fails with revised_since_shown.
void write_unified_proposal_status(Connection& conn, std::int64_t proposal_id, const std::string& status,
                                   const ProposalDecisionFields& fields, bool only_from_pending = false,
                                   std::optional<std::int64_t> at_revision = std::nullopt);

// The refusal of a decision or revision made on revision `shown` when the latest is `current`
// (none: the proposal has no revision at all).
std::string revised_since_shown(std::int64_t proposal_id, std::int64_t shown, std::optional<std::int64_t> current);

std::optional<UnifiedProposalRevisionRow> get_latest_unified_proposal_revision(const KnowledgeBase& kb,
                                                                               std::int64_t proposal_id);
// Revision 1 first; empty for an id without revisions.
std::vector<UnifiedProposalRevisionRow> list_unified_proposal_revisions(const KnowledgeBase& kb,
                                                                       std::int64_t proposal_id);

struct UnifiedProposalRevisionDraft {
    std::string before_json;
    std::string proposed_json;
    std::string after_preview_json;
    std::string critic_reasons_json;
    std::string cost_preview_json;
};

// Adds revision n+1 and returns the proposal to pending, in one transaction, only while
// `based_on` (the revision the caller revised) is still the latest; otherwise it writes nothing
// and fails with revised_since_shown.
UnifiedProposalRow revise_unified_proposal(const KnowledgeBase& kb, std::int64_t proposal_id, std::int64_t based_on,
                                           const UnifiedProposalRevisionDraft& draft);

// ---- Layout snapshots of approved dashboards

struct DashboardApproval {
    UnifiedProposalRow proposal;
    std::int64_t dashboard_id = 0;
    std::string snapshot_id;
};

// Approves the pending proposal and writes its dashboard and snapshot, all in one transaction.
// `configuration` is the normalised dashboard document of revision `revision_index`, which must
// still be the latest, and `snapshot_id` a fresh id; the recipe records `revision_index`.
DashboardApproval finalize_dashboard_spec_approval(const KnowledgeBase& kb, std::int64_t proposal_id,
                                                   std::int64_t revision_index, const std::string& configuration,
                                                   const std::string& snapshot_id,
                                                   const std::optional<std::string>& decided_by);

// Newest first; the limit is clamped to 1..500.
std::vector<LayoutSnapshotRow> list_layout_snapshots(const KnowledgeBase& kb, std::int64_t limit);
std::optional<LayoutSnapshotRow> get_layout_snapshot(const KnowledgeBase& kb, const std::string& snapshot_id);

}  // namespace memory
}  // namespace varnoth
