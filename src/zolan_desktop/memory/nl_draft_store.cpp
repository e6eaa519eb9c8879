/*
 * Writes, re-labels and lists rows of nl_artifact_drafts, each function on a connection acquired
 * for that call. A row starts as 'drafted'; a later call with the same draft_id overwrites its
 * outcome and stamps the time. Listing reads one kind at a time, including drafts whose outcome
 * was never reported.
 */
#include "memory/nl_draft_store.hpp"

#include "memory/connection.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"

#include <algorithm>
#include <array>

namespace varnoth::memory {

namespace {

constexpr std::array<const char*, 4> kOutcomes = {"drafted", "accepted", "edited", "rejected"};

}  // namespace

void record_nl_draft(const KnowledgeBase& kb, const NlDraftSeed& seed) {
    enforce_metadata_payload_size("nl_artifact_drafts.intent", seed.intent);
    enforce_metadata_payload_size("nl_artifact_drafts.generated_json", seed.generated_json);
    auto conn = kb.acquire();
    conn->execute(
        "INSERT INTO nl_artifact_drafts (draft_id, kind, intent, generated_json, warnings_json, model, outcome) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'drafted')",
        {seed.draft_id, seed.kind, seed.intent, seed.generated_json, seed.warnings_json, seed.model});
}

void record_nl_draft_outcome(const KnowledgeBase& kb, const std::string& draft_id, const std::string& outcome) {
    // Only the word itself is checked, not the row's present outcome, so a row may go from
    // 'rejected' to 'accepted' or back to 'drafted'.
    if (std::find(kOutcomes.begin(), kOutcomes.end(), outcome) == kOutcomes.end()) {
        throw InvalidInput("outcome must be one of: drafted, accepted, edited, rejected");
    }
    // The update and changes() must share this connection, because SQLite counts changed rows per
    // connection.
    auto conn = kb.acquire();
    conn->execute("UPDATE nl_artifact_drafts SET outcome = ?2, outcome_at = datetime('now') WHERE draft_id = ?1",
                  {draft_id, outcome});
    // Reporting success for an id that names no row would hide a lost draft.
    if (conn->changes() == 0) throw InvalidInput("NL draft " + draft_id + " not found");
}

std::vector<NlDraftRow> list_recent_nl_drafts(const KnowledgeBase& kb, const std::string& kind,
                                              std::optional<std::int64_t> limit) {
    // An absent limit gives 5, 0 or -3 gives 1, and 500 gives 100. SQLite treats a negative LIMIT
    // as no limit, so the lower bound matters.
    std::int64_t rows_wanted = std::clamp<std::int64_t>(limit.value_or(5), 1, 100);
    auto conn = kb.acquire();
    auto rows = conn->query(
        "SELECT draft_id, kind, intent, generated_json, warnings_json, model, outcome, outcome_at, created_at "
        "FROM nl_artifact_drafts WHERE kind = ?1 ORDER BY created_at DESC LIMIT ?2",
        {kind, rows_wanted});
    std::vector<NlDraftRow> out;
    while (rows.next()) out.push_back(read_record<NlDraftRow>(rows));
    return out;
}

}  // namespace varnoth::memory
