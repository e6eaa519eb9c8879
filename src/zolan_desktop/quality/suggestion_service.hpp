// Rule suggestions kept in the knowledge base: drawn from one table of the stored profile, then
// accepted into the rule store or dismissed.
#pragma once
#include "memory/rows/contract_monitor_rows.hpp"
#include "memory/rows/pipeline_spec_rows.hpp"

#include "sql/quoting.hpp"

#include <optional>
#include <string>
#include <vector>

namespace varnoth {
struct AppState;
}

namespace varnoth::quality {

// The dialect of the active engine, which the rules written for it are phrased in.
sql::Dialect active_dialect(const AppState& app);

// Reads the stored profile (the one of `schema_signature` when given), suggests rules for the
// table named exactly `table_name` and stores them; returns the rows as stored, in draft order.
std::vector<memory::DqRuleSuggestionRow> suggest_rules_from_profile(const AppState& app, const std::string& dataset_id,
                                                                   const std::string& table_name,
                                                                   const std::optional<std::string>& schema_signature);

// Stores the suggestion as a rule (quoted for the active engine's dialect) and marks it
// accepted; a refused rule leaves the suggestion pending.
memory::DqRuleRow accept_suggestion(const AppState& app, const std::string& id,
                                    const std::optional<std::string>& rule_id_override,
                                    const std::optional<std::string>& severity_override);

}  // namespace varnoth::quality
