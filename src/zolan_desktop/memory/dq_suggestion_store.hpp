// Store operations of data-quality rule suggestions: pending until accepted or dismissed, and a
// new generation refreshes a suggestion's content but never its status.
#pragma once
#include "memory/rows/contract_monitor_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::memory {

class Connection;

// Inserts a pending suggestion or rewrites the content of the existing one, then reads it back.
// Only the content fields of `content` are written: status, accepted_rule_id and the times are the
// store's (an existing row keeps its status, accepted_rule_id and created_at).
std::optional<DqRuleSuggestionRow> upsert_dq_suggestion(const KnowledgeBase& kb, const DqRuleSuggestionRow& content);
std::optional<DqRuleSuggestionRow> get_dq_suggestion(const KnowledgeBase& kb, const std::string& id);
std::optional<DqRuleSuggestionRow> get_dq_suggestion(Connection& conn, const std::string& id);
// Highest confidence first, then newest; the limit is clamped to 1..1000.
std::vector<DqRuleSuggestionRow> list_dq_suggestions(const KnowledgeBase& kb, const std::optional<std::string>& dataset_id,
                                                     const std::optional<std::string>& status, std::int64_t limit);
// Both change a suggestion only while it is pending; true when one changed.
bool mark_dq_suggestion_accepted(Connection& conn, const std::string& id, const std::string& rule_id);
bool dismiss_dq_suggestion(const KnowledgeBase& kb, const std::string& id);

}  // namespace varnoth::memory
