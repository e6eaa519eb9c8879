// Data-quality rules: the one stored form of a rule (indented JSON, checks or an SQL assertion)
// and the typed reading of a stored rule.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::pipeline {

// Checks a raw payload (a JSON rule or a bare SELECT) and returns the text to store. Throws
// InvalidInput with the message the rule writers answer. The "{{data_sql}}" placeholder is kept.
std::string normalize_dq_rule_payload(std::string_view payload);

struct DqCheckDefinition {
    std::string id;
    std::string expectation;  // trimmed and lower-cased, not validated
    std::optional<std::string> column;
    std::optional<int64_t> min_value;
    std::optional<int64_t> max_value;
};

struct DqRuleDefinition {
    enum class Mode { Checks, SqlAssertion };
    Mode mode = Mode::Checks;
    std::vector<DqCheckDefinition> checks;  // Checks
    std::string assertion_sql;              // SqlAssertion, verbatim
};

// Throws InvalidInput ("DQ SQL assertion must be a single statement") when the lexer finds a second
// statement; evaluation runs the assertion as written, so stored rules are checked again before that.
void check_single_statement_assertion(std::string_view sql);

// Reads a stored rule back. Throws InvalidInput.
DqRuleDefinition parse_dq_rule_definition(std::string_view stored);

}  // namespace varnoth::pipeline
