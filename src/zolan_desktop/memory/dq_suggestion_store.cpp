/*
 * Holds suggested data-quality rules and moves them from pending to accepted or dismissed.
 * Generation writes through the upsert, which gives a new row the status 'pending' but leaves the
 * status of an existing one out of its update. The two status changes carry their condition in the
 * UPDATE itself, so a decided suggestion is not decided again. Accepting runs on the caller's
 * connection and can share a transaction with other writes; dismissing acquires its own.
 */
#include "memory/dq_suggestion_store.hpp"

#include "memory/knowledge_base.hpp"

#include <algorithm>

namespace varnoth::memory {

std::optional<DqRuleSuggestionRow> upsert_dq_suggestion(const KnowledgeBase& kb, const DqRuleSuggestionRow& in) {
    kb.acquire()->execute(
        "INSERT INTO dq_rule_suggestions (id, dataset_id, table_name, column_name, expectation, draft_json, "
        "confidence, rationale, status, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'pending', "
        "strftime('%Y-%m-%dT%H:%M:%SZ','now')) "
        "ON CONFLICT(id) DO UPDATE SET dataset_id = excluded.dataset_id, table_name = excluded.table_name, "
        "column_name = excluded.column_name, expectation = excluded.expectation, draft_json = excluded.draft_json, "
        "confidence = excluded.confidence, rationale = excluded.rationale, "
        "updated_at = strftime('%Y-%m-%dT%H:%M:%SZ','now')",
        {in.id, in.dataset_id, in.table_name, in.column_name, in.expectation, in.draft_json, in.confidence,
         in.rationale});
    // The handle used for the write is released at the end of that statement, so this read
    // acquires one anew and sees the row as it is by then.
    return get_dq_suggestion(kb, in.id);
}

std::optional<DqRuleSuggestionRow> get_dq_suggestion(const KnowledgeBase& kb, const std::string& id) {
    // The temporary handle lives until the whole return expression is done, so the reference
    // passed on stays valid during the call.
    return get_dq_suggestion(*kb.acquire(), id);
}

std::optional<DqRuleSuggestionRow> get_dq_suggestion(Connection& conn, const std::string& id) {
    auto rows = conn.query("SELECT * FROM dq_rule_suggestions WHERE id = ?1", {id});
    if (!rows.next()) return std::nullopt;
    return read_record<DqRuleSuggestionRow>(rows);
}

std::vector<DqRuleSuggestionRow> list_dq_suggestions(const KnowledgeBase& kb, const std::optional<std::string>& dataset_id,
                                                     const std::optional<std::string>& status, std::int64_t limit) {
    auto conn = kb.acquire();
    // An absent filter is bound as NULL, which makes its condition true for each row. With
    // dataset_id "ds" and no status, the suggestions of ds are listed in whatever status they
    // have.
    auto rows = conn->query("SELECT * FROM dq_rule_suggestions WHERE (?1 IS NULL OR dataset_id = ?1) "
                            "AND (?2 IS NULL OR status = ?2) ORDER BY confidence DESC, created_at DESC LIMIT ?3",
                            {dataset_id, status, std::clamp<std::int64_t>(limit, 1, 1000)});
    return read_records<DqRuleSuggestionRow>(rows);
}

// Test and change are one statement. A second accept of the same id matches no row, returns false
// and leaves the first accepted_rule_id in place.
bool mark_dq_suggestion_accepted(Connection& conn, const std::string& id, const std::string& rule_id) {
    return conn.execute("UPDATE dq_rule_suggestions SET status = 'accepted', accepted_rule_id = ?2, "
                        "updated_at = strftime('%Y-%m-%dT%H:%M:%SZ','now') "
                        "WHERE id = ?1 AND status = 'pending'",
                        {id, rule_id}) > 0;
}

// The same pending condition applies here: an accepted, already dismissed or unknown id changes
// nothing and gives false.
bool dismiss_dq_suggestion(const KnowledgeBase& kb, const std::string& id) {
    return kb.acquire()->execute("UPDATE dq_rule_suggestions SET status = 'dismissed', "
                                 "updated_at = strftime('%Y-%m-%dT%H:%M:%SZ','now') "
                                 "WHERE id = ?1 AND status = 'pending'",
                                 {id}) > 0;
}

}  // namespace varnoth::memory
