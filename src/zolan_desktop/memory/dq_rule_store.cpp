/*
 * Keeps data-quality rules and the report rows that runs leave behind. A saved rule goes through
 * the size check, one INSERT that turns into an update when the id exists, and a read-back that
 * returns the row as the database holds it. The overload on a Connection does this work without
 * opening or committing a transaction, so it can be part of a larger one; the KnowledgeBase
 * overload wraps it in its own. Reports are plain inserts tied to a run_id, by which they are
 * listed and deleted.
 */
#include "memory/dq_rule_store.hpp"

#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"
#include "memory/sync_stamps.hpp"
#include "memory/workspace_docs_store.hpp"

#include <algorithm>

namespace varnoth::memory {

DqRuleRow upsert_dq_rule(Connection& conn, const std::string& rule_id, const std::string& name,
                         const std::string& normalized_rule_json, const std::string& severity) {
    enforce_metadata_payload_size("dq_rules.rule_json", normalized_rule_json);
    conn.execute("INSERT INTO dq_rules (rule_id, name, rule_json, severity, updated_at) "
                 "VALUES (?1, ?2, ?3, ?4, " VARNOTH_EDITED_AT ") ON CONFLICT(rule_id) DO UPDATE SET "
                 "name = excluded.name, rule_json = excluded.rule_json, severity = excluded.severity, "
                 "updated_at = excluded.updated_at",
                 {rule_id, name, normalized_rule_json, severity});
    // Read through the same connection, so the row is visible even before the caller commits. It
    // is needed because updated_at is computed in the SQL and not known here.
    auto row = get_dq_rule(conn, rule_id);
    if (!row) throw Error(kNoRowsMessage);
    return *row;
}

std::optional<DqRuleRow> get_dq_rule(Connection& conn, const std::string& rule_id) {
    auto rows = conn.query("SELECT rule_id, name, rule_json, severity, updated_at FROM dq_rules WHERE rule_id = ?1",
                           {rule_id});
    return read_first_record<DqRuleRow>(rows);
}

DqRuleRow upsert_dq_rule(const KnowledgeBase& kb, const std::string& rule_id, const std::string& name,
                         const std::string& normalized_rule_json, const std::string& severity, SaveMode mode) {
    auto conn = kb.acquire();
    // The check for a taken id and the write belong to the same transaction, and the row is
    // returned only after the commit.
    Transaction tx(*conn);
    // Only create mode looks for an existing holder of the id; the query fetches that rule's name.
    // In upsert mode the same id simply replaces the stored content.
    if (mode == SaveMode::create) refuse_taken_id(*conn, "SELECT name FROM dq_rules WHERE rule_id = ?1", rule_id);
    auto row = upsert_dq_rule(*conn, rule_id, name, normalized_rule_json, severity);
    tx.commit();
    return row;
}

std::vector<DqRuleRow> list_dq_rules(const KnowledgeBase& kb, std::int64_t limit) {
    auto conn = kb.acquire();
    // The clamp turns 0 or -5 into 1 and 5000 into 1000. It matters for negative numbers too,
    // since SQLite reads a negative LIMIT as no limit.
    auto rows = conn->query("SELECT rule_id, name, rule_json, severity, updated_at FROM dq_rules "
                            "ORDER BY updated_at DESC LIMIT ?1",
                            {std::clamp<std::int64_t>(limit, 1, 1000)});
    return read_records<DqRuleRow>(rows);
}

bool delete_dq_rule(const KnowledgeBase& kb, const std::string& rule_id) {
    // The count of deleted rows becomes the answer: false means no rule had this id. The statement
    // touches no report rows.
    return kb.acquire()->execute("DELETE FROM dq_rules WHERE rule_id = ?1", {rule_id}) > 0;
}

std::vector<DqRunReportRow> list_dq_run_reports(const KnowledgeBase& kb, const std::string& run_id) {
    auto conn = kb.acquire();
    auto rows = conn->query("SELECT id, run_id, rule_id, passed, details_json, created_at FROM dq_run_reports "
                            "WHERE run_id = ?1 ORDER BY id ASC",
                            {run_id});
    return read_records<DqRunReportRow>(rows);
}

void delete_dq_run_reports(const KnowledgeBase& kb, const std::string& run_id) {
    kb.acquire()->execute("DELETE FROM dq_run_reports WHERE run_id = ?1", {run_id});
}

// Adds one row for one rule of a run. The size check comes first, so an oversized details_json
// writes nothing. The flags are stored as 1 or 0, quarantine_uri is written as NULL, and empty
// optional counts are passed through as they are.
void insert_dq_run_report(const KnowledgeBase& kb, const DqRunReportInput& r) {
    enforce_metadata_payload_size("dq_run_reports.details_json", r.details_json);
    kb.acquire()->execute(
        "INSERT INTO dq_run_reports (run_id, rule_id, passed, details_json, block_enforced, violation_count_total, "
        "quarantine_uri, quarantine_sample_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, ?7)",
        {r.run_id, r.rule_id, r.passed ? 1 : 0, r.details_json, r.block_enforced ? 1 : 0, r.violation_count_total,
         r.quarantine_sample_count});
}

}  // namespace varnoth::memory
