// The check of a legacy column-expectation contract against a schema JSON text.
#pragma once
#include "common/json.hpp"
#include "memory/rows/contract_monitor_rows.hpp"

#include <optional>
#include <string>
#include <vector>

namespace varnoth::contracts {

struct ColumnExpectation {
    std::string column;
    std::optional<std::string> expected_type;
    std::optional<bool> nullable;
    std::optional<std::string> pattern;
};

// The expectations of a contract, each an object or a four-element array. Throws InvalidInput
// naming the contract and the first element that cannot be read: such a contract is not checked,
// rather than reported as passed.
std::vector<ColumnExpectation> decode_column_expectations(const std::string& contract_id, const std::string& text);

struct ContractViolation {
    std::string kind;  // missing_column, type_mismatch, nullability_violation
    std::string column;
    std::string message;
};

// An expectation the check had no means to test: a schema carries no values, so a `pattern` is
// never checked here. It keeps the contract from passing.
struct UncheckedExpectation {
    std::string column;
    std::string expectation;  // pattern
    std::string reason;
};

struct ContractCheckResult {
    std::string contract_id;
    bool passed = true;  // no violation and nothing left unchecked
    std::vector<ContractViolation> violations;
    std::vector<UncheckedExpectation> not_checked;

    // "passed", "failed" (a violation) or "not_checked" (no violation, but something untested).
    std::string outcome() const;

    Json to_json() const;
    // The violations alone, as stored on the row.
    Json violations_json() const;
};

// Columns are found by their Unicode-lower-cased name, bare or table-qualified; a type is met by
// the same canonical type (another spelling of it, read for the engine the schema names) or by a
// substring test either way, and a column the schema gives no type fails an expected type;
// nullable false demands a NOT NULL column. Throws InvalidInput when the expectations, or (for a
// contract that expects anything) the schema, cannot be read: text that is not JSON, or a schema
// without a `tables` array.
ContractCheckResult validate_contract_against_schema(const memory::DataContractRow& contract,
                                                     const std::string& schema_json);

}  // namespace varnoth::contracts
