// What an accepted suggestion becomes in the rule store. not_null and unique become `checks`
// holding the bare column name (the rule evaluator places it); between, accepted_values and regex
// become an `assertion_sql` counting the rows of {{data_sql}} that break the rule, with the column
// and every sampled value quoted for the engine's dialect.
#pragma once
#include "quality/rule_suggestions.hpp"
#include "sql/quoting.hpp"

#include <string>

namespace varnoth::quality {

// The rule document to hand to the rule store. Throws InvalidInput for a draft whose rule
// document is not one this engine writes.
std::string accepted_rule_document(const DqRuleSuggestionDraft& draft, sql::Dialect dialect);

// A rule as the editors write it ({"scope", "expectations": [...]}) turned into an input the
// rule store takes: `checks` when every expectation is one the store checks itself, else one
// `assertion_sql` adding up the rows that break each expectation (a lone custom SQL is the
// assertion as written). Columns stay SQL expressions as typed, as in `checks`. Any other text,
// an empty list of expectations too, comes back unchanged for the store to judge. Throws
// InvalidInput, naming the expectation as "expectations[{i}]", for one that lacks what it needs.
std::string rule_store_input(const std::string& rule_json, sql::Dialect dialect);

}  // namespace varnoth::quality
