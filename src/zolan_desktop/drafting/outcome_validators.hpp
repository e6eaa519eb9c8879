// Validators of the documents that approved outcomes carry: dashboard documents (version 2), DQ
// gate specs and mapping specs (version 1). Pure functions; a rejection is an
// OutcomeSpecError whose message is the bare error code ("widgets_empty",
// "dq_gate_missing_promotion_id", "mapping_spec_invalid_json:{reader's message}").
#pragma once
#include "common/error.hpp"
#include "common/json.hpp"

#include <string>
#include <string_view>

namespace varnoth {

class OutcomeSpecError : public InvalidInput {
public:
    using InvalidInput::InvalidInput;
};

namespace outcome_apply {
// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
}  // namespace outcome_apply

// The normalised document as compact JSON text: each widget rebuilt from its known keys, every
// other root member kept in place.
std::string validate_and_normalize_dashboard_document_v2(std::string_view document_json);

// {"promotion_id", "status", "evidence_count"}.
Json validate_dq_gate_spec(std::string_view gate_json);

// {"mapping_id", "source_dataset_id", "target_dataset_id", "transform_count", "merge_strategy"}.
Json validate_mapping_spec_v1(std::string_view mapping_json);

}  // namespace varnoth
