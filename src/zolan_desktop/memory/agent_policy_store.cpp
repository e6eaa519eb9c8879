// Agent policies.
#include "memory/agent_policy_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"
#include "memory/workspace_docs_store.hpp"

#include <algorithm>

namespace varnoth::memory {

// Runs the taken-id check, the write and the read-back in one transaction. A throw from the inner
// call leaves before commit. tx is declared after conn, so it is destroyed while the connection is
// still held.
AgentPolicyRow upsert_agent_policy(const KnowledgeBase& kb, const std::string& policy_id, const std::string& name,
                                   const std::string& policy_json, SaveMode mode) {
    auto conn = kb.acquire();
    Transaction tx(*conn);
    AgentPolicyRow row = upsert_agent_policy(*conn, policy_id, name, policy_json, mode);
    tx.commit();
    return row;
}

AgentPolicyRow upsert_agent_policy(Connection& conn, const std::string& policy_id, const std::string& name,
                                   const std::string& policy_json, SaveMode mode) {
    enforce_metadata_payload_size("agent_policies.policy_id", policy_id);
    enforce_metadata_payload_size("agent_policies.name", name);
    enforce_metadata_payload_size("agent_policies.policy_json", policy_json);
    // Without this check the statement below would quietly overwrite the policy that already holds
    // the id, because its conflict clause applies in both modes.
    if (mode == SaveMode::create)
        refuse_taken_id(conn, "SELECT name FROM agent_policies WHERE policy_id = ?1", policy_id);
    // created_at is not in the update list, so a replaced policy keeps its first date while
    // updated_at moves.
    conn.execute("INSERT INTO agent_policies (policy_id, name, policy_json) VALUES (?1, ?2, ?3) "
                  "ON CONFLICT(policy_id) DO UPDATE SET name = excluded.name, policy_json = excluded.policy_json, "
                  "updated_at = CURRENT_TIMESTAMP",
                  {policy_id, name, policy_json});
    // Read back because the timestamps are set in the database; the caller gets the row as stored,
    // not an echo of the arguments.
    auto rows = conn.query("SELECT policy_id, name, policy_json, created_at, updated_at FROM agent_policies "
                           "WHERE policy_id = ?1",
                           {policy_id});
    std::optional<AgentPolicyRow> row = read_first_record<AgentPolicyRow>(rows);
    if (!row) throw Error(kNoRowsMessage);
    return *row;
}

std::vector<AgentPolicyRow> list_agent_policies(const KnowledgeBase& kb, std::int64_t limit) {
    auto conn = kb.acquire();
    // updated_at has one-second resolution; rowid breaks ties so the active policy is always the
    // same row.
    auto rows = conn->query("SELECT policy_id, name, policy_json, created_at, updated_at FROM agent_policies "
                            "ORDER BY datetime(updated_at) DESC, rowid DESC LIMIT ?1",
                            {std::clamp<std::int64_t>(limit, 1, 200)});
    return read_records<AgentPolicyRow>(rows);
}

// Goes through the listing with limit 1, so the active policy cannot differ from the first row
// list_agent_policies shows. A change to that ordering changes which policy is active.
std::optional<AgentPolicyRow> get_active_agent_policy(const KnowledgeBase& kb) {
    auto rows = list_agent_policies(kb, 1);
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

bool delete_agent_policy(const KnowledgeBase& kb, const std::string& policy_id) {
    auto conn = kb.acquire();
    // Deleting an unknown id is no error: no row changes and the result is false.
    return conn->execute("DELETE FROM agent_policies WHERE policy_id = ?1", {policy_id}) > 0;
}

}  // namespace varnoth::memory
