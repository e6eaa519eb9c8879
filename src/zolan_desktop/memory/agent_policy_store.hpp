// Stored agent policies: named policy texts, global to the knowledge base. The most recently
// updated one is the active policy; ties on the second-resolution timestamp go to the row
// written last, so the choice never depends on the store's return order.
#pragma once
#include "memory/rows/proposal_rows.hpp"
#include "memory/taken_id.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

class Connection;

// Inserts the policy or replaces its name and text (created_at stays); the stored row. To create,
// an id another policy holds is refused (taken_id.hpp).
AgentPolicyRow upsert_agent_policy(const KnowledgeBase& kb, const std::string& policy_id, const std::string& name,
                                   const std::string& policy_json, SaveMode mode = SaveMode::upsert);
// The same within the caller's transaction.
AgentPolicyRow upsert_agent_policy(Connection& conn, const std::string& policy_id, const std::string& name,
                                   const std::string& policy_json, SaveMode mode = SaveMode::upsert);

// Newest update first; the limit is clamped to 1..200.
std::vector<AgentPolicyRow> list_agent_policies(const KnowledgeBase& kb, std::int64_t limit);

// The first row of the listing order, or none while no policy is stored.
std::optional<AgentPolicyRow> get_active_agent_policy(const KnowledgeBase& kb);

// True when a row with exactly this id was deleted.
bool delete_agent_policy(const KnowledgeBase& kb, const std::string& policy_id);

}  // namespace memory
}  // namespace varnoth
