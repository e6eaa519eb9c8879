#include "memory/dq_rule_store.hpp"

#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"
#include "memory/workspace_docs_store.hpp"

namespace varnoth::memory {

DqRuleRow upsert_dq_rule(Connection& conn, const std::string& rule_id, const std::string& name,
                         const std::string& normalized_rule_json, const std::string& severity) {
    enforce_metadata_payload_size("dq_rules.rule_json", normalized_rule_json);
    conn.execute("INSERT INTO dq_rules (rule_id, name, rule_json, severity) VALUES (?1, ?2, ?3, ?4) "
                 "ON CONFLICT(rule_id) DO UPDATE SET name = excluded.name, rule_json = excluded.rule_json, "
                 "severity = excluded.severity, updated_at = CURRENT_TIMESTAMP",
                 {rule_id, name, normalized_rule_json, severity});
    auto rows = conn.query("SELECT rule_id, name, rule_json, severity, updated_at FROM dq_rules WHERE rule_id = ?1",
                           {rule_id});
    if (!rows.next()) throw Error(kNoRowsMessage);
    return read_record<DqRuleRow>(rows);
}

DqRuleRow upsert_dq_rule(const KnowledgeBase& kb, const std::string& rule_id, const std::string& name,
                         const std::string& normalized_rule_json, const std::string& severity) {
    auto conn = kb.acquire();
    return upsert_dq_rule(*conn, rule_id, name, normalized_rule_json, severity);
}

}  // namespace varnoth::memory
