// The unified proposal queue. Every statement binds its values; enqueue and revise write their
// rows in one transaction each, so a proposal never exists without its first revision.
#include "memory/knowledge_base.hpp"
#include "memory/proposal_store.hpp"
#include "memory/stored_values.hpp"

#include <algorithm>

namespace varnoth::memory {
namespace {

// The column lists are string literals, so they join the SQL text around them at compile time.
// Each SELECT that feeds read_record for a proposal uses this list.
#define PROPOSAL_COLUMNS                                                                                      \
    "proposal_id, request_id, kind, title, risk_tier, priority, owner, source_tool, source_run_id, status, " \
    "critic_reasons_json, cost_preview_json, rejection_category, rejection_reason_text, decided_by, "       \
    "created_at, updated_at"
#define REVISION_COLUMNS "proposal_id, revision_index, before_json, proposed_json, after_preview_json, created_at"

// The closed set of statuses that write_unified_proposal_status accepts; the comparison is exact,
// so "Pending" is refused.
bool known_status(const std::string& status) {
    return status == "pending" || status == "approved" || status == "rejected";
}

// Turns a row that has vanished between the write and this read into an error with the caller's
// own wording, so the public writers can return a plain row.
UnifiedProposalRow read_back_proposal(const KnowledgeBase& kb, std::int64_t proposal_id, const char* missing) {
    auto row = get_unified_proposal(kb, proposal_id);
    if (!row) throw Error(missing);
    return *row;
}

// The pair is the table's unique key, the one the insert's ON CONFLICT names, so one step of the
// result is enough.
std::optional<UnifiedProposalRow> find_by_pair(Connection& conn, const std::string& request_id,
                                               const std::string& kind) {
    auto rows = conn.query("SELECT " PROPOSAL_COLUMNS " FROM unified_proposals WHERE request_id = ?1 AND kind = ?2",
                           {request_id, kind});
    if (!rows.next()) return std::nullopt;
    return read_record<UnifiedProposalRow>(rows);
}

// The index after `based_on`, which must be the proposal's latest revision: a revision added
// since the caller read the proposal is never written over. An id that names no proposal is left
// to the revision's foreign key, which refuses it.
std::int64_t next_revision_index(Connection& conn, std::int64_t proposal_id, std::int64_t based_on) {
    // MAX over no rows is NULL, so an empty value means either that the proposal has no revisions
    // or that there is no such proposal; the next query tells these apart.
    const std::optional<std::int64_t> latest =
        conn.query_int("SELECT MAX(revision_index) FROM unified_proposal_revisions WHERE proposal_id = ?1",
                       {proposal_id});
    const bool exists = latest || conn.query_int("SELECT 1 FROM unified_proposals WHERE proposal_id = ?1",
                                                 {proposal_id});
    // An empty optional differs from every number, so an existing proposal without revisions is
    // refused whatever based_on says. With latest 3, based_on 2 throws and based_on 3 goes on to
    // give 4.
    if (exists && latest != based_on) throw Error(revised_since_shown(proposal_id, based_on, latest));
    // The fallback to 0 is reached only for an id that names no proposal.
    return latest.value_or(0) + 1;
}

}  // namespace

// Enqueueing is idempotent per (request_id, kind): a repeat gets the stored row as it stands,
// whatever its status, and the rest of the new draft is dropped. Changing the content of a queued
// proposal takes revise_unified_proposal.
UnifiedProposalRow enqueue_unified_proposal(const KnowledgeBase& kb, const UnifiedProposalDraft& d) {
    // Sizes are checked before a connection is taken, so an oversized draft fails even when its
    // pair is already queued.
    enforce_metadata_payload_size("unified_proposals.request_id", d.request_id);
    enforce_metadata_payload_size("unified_proposals.kind", d.kind);
    enforce_metadata_payload_size("unified_proposals.title", d.title);
    enforce_metadata_payload_size("unified_proposals.before_json", d.before_json);
    enforce_metadata_payload_size("unified_proposals.proposed_json", d.proposed_json);
    enforce_metadata_payload_size("unified_proposals.after_preview_json", d.after_preview_json);
    enforce_metadata_payload_size("unified_proposals.critic_reasons_json", d.critic_reasons_json);
    enforce_metadata_payload_size("unified_proposals.cost_preview_json", d.cost_preview_json);

    auto conn = kb.acquire();
    // The usual repeat ends here without opening a transaction.
    if (auto existing = find_by_pair(*conn, d.request_id, d.kind)) return *existing;

    std::int64_t proposal_id = 0;
    {
        Transaction tx(*conn);
        // A concurrent enqueue of the same pair may have committed since the lookup; the pair then
        // names its row and this call returns it rather than failing on the unique key.
        const std::int64_t inserted = conn->execute(
            "INSERT INTO unified_proposals (request_id, kind, title, risk_tier, priority, owner, source_tool, "
            "source_run_id, status, critic_reasons_json, cost_preview_json) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'pending', ?9, ?10) "
            "ON CONFLICT(request_id, kind) DO NOTHING",
            {d.request_id, d.kind, d.title, d.risk_tier, d.priority, d.owner, d.source_tool, d.source_run_id,
             d.critic_reasons_json, d.cost_preview_json});
        // Looking the row up by its pair gives the id both for a fresh insert and for a row that
        // was already there.
        auto row = find_by_pair(*conn, d.request_id, d.kind);
        if (!row) throw Error("unified proposal missing after insert");
        // The enqueue that created the row also wrote its revision 1, so this call must not add
        // another. Leaving without a commit loses nothing, since nothing was inserted.
        if (inserted == 0) return *row;
        proposal_id = row->proposal_id;
        // Revisions count from 1, and next_revision_index carries on from there with 2.
        conn->execute("INSERT INTO unified_proposal_revisions "
                      "(proposal_id, revision_index, before_json, proposed_json, after_preview_json) "
                      "VALUES (?1, 1, ?2, ?3, ?4)",
                      {proposal_id, d.before_json, d.proposed_json, d.after_preview_json});
        tx.commit();
    }
    return read_back_proposal(kb, proposal_id, "unified proposal missing after insert");
}

std::optional<UnifiedProposalRow> get_unified_proposal(const KnowledgeBase& kb, std::int64_t proposal_id) {
    // The acquired handle is a temporary that lives until the end of the full expression, so the
    // connection stays held for the whole lookup.
    return get_unified_proposal(*kb.acquire(), proposal_id);
}

std::optional<UnifiedProposalRow> get_unified_proposal(Connection& conn, std::int64_t proposal_id) {
    auto rows = conn.query("SELECT " PROPOSAL_COLUMNS " FROM unified_proposals WHERE proposal_id = ?1", {proposal_id});
    if (!rows.next()) return std::nullopt;
    return read_record<UnifiedProposalRow>(rows);
}

std::vector<UnifiedProposalRow> list_unified_proposals(const KnowledgeBase& kb, const UnifiedProposalFilter& filter,
                                                       std::int64_t limit) {
    // A filter that is absent binds NULL and drops its condition; the SQL text never changes.
    auto conn = kb.acquire();
    // The id settles ties in priority and creation time, which keeps the order the same from call
    // to call. A limit of 0 becomes 1 and one of 5000 becomes 1000.
    auto rows = conn->query("SELECT " PROPOSAL_COLUMNS " FROM unified_proposals "
                            "WHERE (?1 IS NULL OR status = ?1) AND (?2 IS NULL OR kind = ?2) "
                            "AND (?3 IS NULL OR risk_tier = ?3) AND (?4 IS NULL OR owner = ?4) "
                            "ORDER BY priority DESC, created_at DESC, proposal_id DESC LIMIT ?5",
                            {filter.status, filter.kind, filter.risk_tier, filter.owner,
                             std::clamp<std::int64_t>(limit, 1, 1000)});
    return read_records<UnifiedProposalRow>(rows);
}

// Both guards are optional and sit in the UPDATE itself, so the check and the write are one
// statement and no other decision or revision can slip between them. It opens no transaction,
// which lets a caller make it part of its own.
void write_unified_proposal_status(Connection& conn, std::int64_t proposal_id, const std::string& status,
                                   const ProposalDecisionFields& f, bool only_from_pending,
                                   std::optional<std::int64_t> at_revision) {
    if (!known_status(status)) throw InvalidInput("invalid unified proposal status");
    // Binding 0 to ?6 or NULL to ?7 switches that guard off. With at_revision 2 and a latest
    // revision of 3 no row matches; without revisions MAX is NULL, which equals nothing, so no row
    // matches either. The decision fields are all overwritten, so those of an earlier decision do
    // not linger.
    const std::int64_t changed = conn.execute(
        "UPDATE unified_proposals SET status = ?2, decided_by = ?3, rejection_category = ?4, "
        "rejection_reason_text = ?5, updated_at = CURRENT_TIMESTAMP "
        "WHERE proposal_id = ?1 AND (?6 = 0 OR status = 'pending') "
        "AND (?7 IS NULL OR ?7 = (SELECT MAX(revision_index) FROM unified_proposal_revisions WHERE proposal_id = ?1))",
        {proposal_id, status, f.decided_by, f.rejection_category, f.rejection_reason_text, only_from_pending ? 1 : 0,
         at_revision});
    // Without guards, zero changed rows can only mean an unknown id, which is not reported here;
    // set_unified_proposal_status finds it when it reads the row back.
    if (changed > 0 || (!only_from_pending && !at_revision)) return;
    // Nothing changed: say which condition failed, a decided or missing proposal first.
    auto rows = conn.query("SELECT status, (SELECT MAX(revision_index) FROM unified_proposal_revisions "
                           "WHERE proposal_id = ?1) AS latest FROM unified_proposals WHERE proposal_id = ?1",
                           {proposal_id});
    const bool found = rows.next();
    // The test for a found row comes first because there is no status to read without one.
    if (only_from_pending && (!found || rows.text("status") != "pending"))
        throw Error("proposal_not_pending_or_missing");
    if (at_revision) {
        // A missing proposal and one without revisions both give an empty value here, which the
        // message words as "has no revision".
        const std::optional<std::int64_t> latest =
            found && !rows.is_null("latest") ? std::optional(rows.int64("latest")) : std::nullopt;
        if (latest != at_revision) throw Error(revised_since_shown(proposal_id, *at_revision, latest));
    }
}

// Shared by deciding and revising, so both report a stale view in the same words. For proposal 7
// shown at revision 2 and now at 3, the middle reads "(revision 2 was shown; it is now at revision
// 3)".
std::string revised_since_shown(std::int64_t proposal_id, std::int64_t shown, std::optional<std::int64_t> current) {
    const std::string now = current ? "is now at revision " + std::to_string(*current) : "has no revision";
    return "proposal_revised_since_shown: proposal " + std::to_string(proposal_id) + " was revised since it was "
           "shown (revision " + std::to_string(shown) + " was shown; it " + now + "); review it again";
}

UnifiedProposalRow set_unified_proposal_status(const KnowledgeBase& kb, std::int64_t proposal_id,
                                               const std::string& status, const ProposalDecisionFields& fields,
                                               bool only_from_pending, std::optional<std::int64_t> at_revision) {
    {
        // The inner block ends the use of this connection before read_back_proposal acquires one
        // for itself.
        auto conn = kb.acquire();
        write_unified_proposal_status(*conn, proposal_id, status, fields, only_from_pending, at_revision);
    }
    return read_back_proposal(kb, proposal_id, "unified proposal missing after status update");
}

std::optional<UnifiedProposalRevisionRow> get_latest_unified_proposal_revision(const KnowledgeBase& kb,
                                                                               std::int64_t proposal_id) {
    auto conn = kb.acquire();
    // The highest index is the same revision that the MAX(revision_index) checks compare with, so
    // its index is what a caller passes back as based_on or at_revision.
    auto rows = conn->query("SELECT " REVISION_COLUMNS " FROM unified_proposal_revisions WHERE proposal_id = ?1 "
                            "ORDER BY revision_index DESC LIMIT 1",
                            {proposal_id});
    if (!rows.next()) return std::nullopt;
    return read_record<UnifiedProposalRevisionRow>(rows);
}

// Oldest first and without a limit; an unknown id gives an empty list, not an error.
std::vector<UnifiedProposalRevisionRow> list_unified_proposal_revisions(const KnowledgeBase& kb,
                                                                       std::int64_t proposal_id) {
    auto conn = kb.acquire();
    auto rows = conn->query("SELECT " REVISION_COLUMNS " FROM unified_proposal_revisions WHERE proposal_id = ?1 "
                            "ORDER BY revision_index ASC",
                            {proposal_id});
    return read_records<UnifiedProposalRevisionRow>(rows);
}

// Adds a revision and reopens the proposal, whatever its status was: an approved or rejected one
// becomes pending again. Earlier revisions stay as they are.
UnifiedProposalRow revise_unified_proposal(const KnowledgeBase& kb, std::int64_t proposal_id, std::int64_t based_on,
                                           const UnifiedProposalRevisionDraft& d) {
    enforce_metadata_payload_size("unified_proposals.revise.before_json", d.before_json);
    enforce_metadata_payload_size("unified_proposals.revise.proposed_json", d.proposed_json);
    enforce_metadata_payload_size("unified_proposals.revise.after_preview_json", d.after_preview_json);
    {
        auto conn = kb.acquire();
        Transaction tx(*conn);
        // The index is worked out inside the transaction that inserts it, so the staleness check
        // and the new revision stand or fall together.
        const std::int64_t next = next_revision_index(*conn, proposal_id, based_on);
        conn->execute("INSERT INTO unified_proposal_revisions "
                      "(proposal_id, revision_index, before_json, proposed_json, after_preview_json) "
                      "VALUES (?1, ?2, ?3, ?4, ?5)",
                      {proposal_id, next, d.before_json, d.proposed_json, d.after_preview_json});
        // The old decision was about the previous content, so its fields are cleared, and the
        // critic reasons and cost preview are replaced by those of the new draft. Title, kind,
        // priority, risk tier and owner keep their values.
        conn->execute("UPDATE unified_proposals SET status = 'pending', critic_reasons_json = ?2, "
                      "cost_preview_json = ?3, rejection_category = NULL, rejection_reason_text = NULL, "
                      "decided_by = NULL, updated_at = CURRENT_TIMESTAMP WHERE proposal_id = ?1",
                      {proposal_id, d.critic_reasons_json, d.cost_preview_json});
        // Until this commit neither the revision nor the reopened status takes effect, so a new
        // revision is never left under an old decision.
        tx.commit();
    }
    return read_back_proposal(kb, proposal_id, "unified proposal missing after revise");
}

}  // namespace varnoth::memory
