/*
 * Builds proposals for dashboards and embeds and puts them on the shared queue, where each is
 * identified by a request id derived from a hash of its content. The dashboard path drafts a
 * document, normalises it, queues it and then tries to approve it. The normalised text links these
 * steps: it is hashed, stored as the proposal and compared again before approval. The embed path
 * ends at the queue. Errors before or during queueing reach the caller, while those met while
 * approving are logged and leave the caller with the queued row.
 */
#include "bi/dashboard_proposals.hpp"

#include "common/crypto.hpp"
#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/log.hpp"
#include "common/unicode_text.hpp"
#include "drafting/dashboard_draft.hpp"
#include "drafting/outcome_validators.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/proposal_store.hpp"
#include "proposals/approval_arms.hpp"
#include "proposals/local_role.hpp"
#include "proposals/sources.hpp"

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <string>

namespace varnoth::bi {
namespace {

constexpr std::string_view kLog = "zolan_desktop::bi";
constexpr const char* kAutoDecider = "ui.dashboard.auto";

// The document as the validator wrote it.
std::int64_t widget_count(const std::string& normalized) {
    // A missing "widgets" member, or one that is not an array, counts as 0 instead of failing the
    // call.
    const Json doc = parse_own_json_text(normalized);
    auto w = doc.find("widgets");
    return w != doc.end() && w->is_array() ? static_cast<std::int64_t>(w->size()) : 0;
}

// This runs after the proposal has been queued, so a failed lookup must not surface as an error of
// the whole call; it reads as no active workspace.
std::optional<std::string> active_workspace(const KnowledgeBase& kb) {
    try {
        return kb.get_active_workspace_id();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Approves the queued proposal as the page's auto-builder; the role check keeps a viewer's
// dashboard a draft. Only the builder's own document is approved so: a proposal queued before
// under the same key and revised since holds someone else's, which waits for a person. Returns
// the approved row, or nothing when it stays on the queue.
std::optional<memory::UnifiedProposalRow> auto_approve(const KnowledgeBase& kb, const memory::UnifiedProposalRow& row,
                                                       const std::optional<std::string>& workspace,
                                                       const std::string& drafted) {
    const auto id = std::to_string(row.proposal_id);
    // Declared outside the try so that a lookup that throws and one that finds nothing end in the
    // same branch below.
    std::optional<memory::UnifiedProposalRevisionRow> revision;
    try {
        revision = memory::get_latest_unified_proposal_revision(kb, row.proposal_id);
    } catch (const std::exception&) {
    }
    if (!revision) {
        log::warn(kLog, "[dashboard-auto] proposal " + id + " created but revision not found; user can approve from Agents");
        return std::nullopt;
    }
    // The texts are compared exactly, so a revision that changes nothing but spacing also waits
    // for a person.
    if (revision->proposed_json != drafted) {
        log::info(kLog, "[dashboard-auto] proposal " + id + " was revised since it was drafted; left in queue for "
                        "manual approval");
        return std::nullopt;
    }
    try {
        // With no workspace there is no role fact, which reads as the owner.
        if (workspace) proposals::require_approval_right(kb, *workspace, "dashboard_spec");
        // The validator runs again on the stored revision, and its output, not the stored text, is
        // handed to the approval. A document it rejects throws here, before anything is finalised.
        const std::string configuration = validate_and_normalize_dashboard_document_v2(revision->proposed_json);
        // The revision index ties the approval to the revision whose text was just compared. The
        // snapshot id is random, so it cannot be derived from the document.
        auto approval = memory::finalize_dashboard_spec_approval(kb, row.proposal_id, revision->revision_index,
                                                                 configuration, "snap_" + proposals::random_hex128(),
                                                                 kAutoDecider);
        // The fact is filed under a workspace, so none is written without one. Its key joins
        // proposal and snapshot: proposal 12 gives "dashboard_spec:12:snap_..." and a different
        // snapshot gives a different key.
        if (workspace)
            proposals::write_outcome_fact(kb, *workspace, "outcome_artifacts",
                                          "dashboard_spec:" + id + ":" + approval.snapshot_id,
                                          "approved_dashboard_layout_snapshot", kAutoDecider,
                                          {{"proposalId", row.proposal_id},
                                           {"dashboardId", approval.dashboard_id},
                                           {"snapshotId", approval.snapshot_id},
                                           {"decidedBy", kAutoDecider},
                                           {"auto", true}});
        return approval.proposal;
    } catch (const std::exception& e) {
        log::warn(kLog, "[dashboard-auto] auto-approve failed for proposal " + id + ": " + e.what() +
                            "; left in queue for manual approval");
        return std::nullopt;
    }
}

}  // namespace

memory::UnifiedProposalRow enqueue_auto_dashboard_proposal(const KnowledgeBase& kb, std::string_view goal,
                                                           std::string_view schema_json, sql::Dialect dialect) {
    const Json draft = drafting::dashboard_draft(schema_json, goal, dialect);
    const std::string normalized = validate_and_normalize_dashboard_document_v2(draft.dump());
    const std::int64_t widgets = widget_count(normalized);
    // The hash covers the normalised text, not the goal, so two goals whose drafts normalise to
    // the same document share one request id.
    const std::string spec_hash = crypto::sha256_hex(normalized);

    memory::UnifiedProposalDraft proposal;
    // Sixteen hex digits keep 64 bits of the digest. The prefix keeps these ids apart from the
    // "publish-embed-ui:" ones below.
    proposal.request_id = "dashboard-auto-ui:" + spec_hash.substr(0, 16);
    proposal.kind = "dashboard_spec";
    proposal.title = "Auto-dashboard: " + text::first_chars(goal, 80);
    proposal.risk_tier = "medium";
    proposal.priority = 80;
    proposal.owner = "dashboard.ui";
    proposal.source_tool = "enqueue_auto_dashboard_proposal";
    proposal.critic_reasons_json = "[]";
    proposal.cost_preview_json = "{}";
    proposal.before_json = Json{{"source", "ui.auto"}}.dump();
    proposal.proposed_json = normalized;
    // The count comes from the normalised document, so the preview describes what is stored in
    // proposed_json, not the raw draft.
    proposal.after_preview_json = Json{{"widgetCount", widgets}, {"source", "enqueue_auto_dashboard_proposal"}}.dump();
    const auto queued = memory::enqueue_unified_proposal(kb, proposal);

    // After an approval the row it produced is returned, because `queued` was read before the
    // decision and does not reflect it.
    auto approved = auto_approve(kb, queued, active_workspace(kb), normalized);
    return approved ? *approved : queued;
}

memory::UnifiedProposalRow enqueue_publish_embed_proposal(const KnowledgeBase& kb, std::string_view title,
                                                          std::string_view embed_path) {
    // Trimming comes before both the blank tests and the hash, so " Sales " and "Sales" with the
    // same path yield the same request id.
    const std::string t(text::trim(title));
    if (t.empty()) throw InvalidInput("title is required");
    const std::string p(text::trim(embed_path));
    if (p.empty()) throw InvalidInput("embed_path is required");

    memory::UnifiedProposalDraft proposal;
    // Title and path are joined before hashing, so changing either one changes the hashed text:
    // "Sales" and "/e/1" are hashed as "Sales|/e/1". Twelve hex digits keep 48 bits of the digest.
    proposal.request_id = "publish-embed-ui:" + crypto::sha256_hex(t + "|" + p).substr(0, 12);
    proposal.kind = "publish_embed";
    proposal.title = "Publish / embed: " + t;
    proposal.risk_tier = "high";
    proposal.priority = 76;
    proposal.owner = "publish.ui";
    proposal.source_tool = "enqueue_publish_embed_proposal";
    proposal.critic_reasons_json = "[]";
    proposal.cost_preview_json = "{}";
    proposal.before_json = Json{{"hint", "before_publish"}}.dump();
    // Stores the same trimmed values that were hashed, so the document agrees with its request id.
    proposal.proposed_json =
        Json{{"title", t}, {"embedPath", p}, {"channels", Json::array({"embed"})}, {"source", "publish_rail_ui"}}.dump();
    proposal.after_preview_json = Json{{"effect", "signed_embed_after_approval"}}.dump();
    return memory::enqueue_unified_proposal(kb, proposal);
}

}  // namespace varnoth::bi
