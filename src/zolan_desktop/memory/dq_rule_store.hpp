// The data-quality rule store. Rule texts are normalised by the caller
// (pipeline::normalize_dq_rule_payload) before they reach it.
#pragma once
#include "memory/rows/pipeline_spec_rows.hpp"

#include <string>

namespace varnoth {

class KnowledgeBase;

namespace memory {

class Connection;

// Inserts the rule or replaces its name, text and severity (updated_at moves; the contract
// binding columns stay), on a connection whose transaction the caller may hold, and reads it back.
// The text over the payload limit fails as "dq_rules.rule_json" before anything is written.
DqRuleRow upsert_dq_rule(Connection& conn, const std::string& rule_id, const std::string& name,
                         const std::string& normalized_rule_json, const std::string& severity);
DqRuleRow upsert_dq_rule(const KnowledgeBase& kb, const std::string& rule_id, const std::string& name,
                         const std::string& normalized_rule_json, const std::string& severity);

}  // namespace memory
}  // namespace varnoth
