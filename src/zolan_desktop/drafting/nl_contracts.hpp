// The NL contracts: the fixed JSON Schemas a model-drafted document must satisfy before anyone
// sees it, and the validator shared with the agent tools' output schemas. The same schema text is
// compiled here and pasted into the drafting prompts, so the model sees exactly what it is held to.
#pragma once
#include "common/json.hpp"

#include <memory>
#include <optional>
#include <string_view>

namespace varnoth::drafting {

// The schema text of "wrangle_patch_v1", "mapping_spec_v1", "dq_rule_v1" or "pipeline_spec_v2"
// (exact, case-sensitive); nothing for any other id.
std::optional<std::string_view> nl_contract_schema(std::string_view contract_id);

// How every drafting prompt asks for its reply; each prompt goes on to say how the object is shaped.
inline constexpr std::string_view kSingleJsonObjectReply = "Reply ONLY with a single JSON object";

// A JSON Schema compiled once (draft 7 rules; every keyword our schemas use means the same in later
// drafts), for checking many values. Compiling throws InvalidInput with "invalid schema JSON: {}"
// or "schema compile error: {}"; validate throws InvalidInput with the first 8 violations as
// "{path}: {message}" joined by "; ". Validating from several threads at once is safe.
class CompiledSchema {
public:
    explicit CompiledSchema(std::string_view schema_text);
    ~CompiledSchema();
    CompiledSchema(const CompiledSchema&) = delete;
    CompiledSchema& operator=(const CompiledSchema&) = delete;

    void validate(const Json& value) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

// The schema text compiled once and kept for the life of the process: for the fixed schemas (the
// contracts, the agent tools' outputs), not for texts that vary. Safe from several threads.
const CompiledSchema& compiled_schema(std::string_view schema_text);

// Validates `value` against the JSON Schema `schema_text`, compiled on every call; the errors of
// CompiledSchema.
void validate_against_schema(const Json& value, std::string_view schema_text);

// The parsed reply when it satisfies the contract. Throws InvalidInput with
// "unknown NL contract id: {}" (checked first), "response was not valid JSON: {}" or the
// violations of validate_against_schema.
Json validate_nl_contract(std::string_view contract_id, std::string_view reply);

// The same checks on a value already parsed: "unknown NL contract id: {}" or the violations.
void validate_nl_contract_value(std::string_view contract_id, const Json& value);

}  // namespace varnoth::drafting
