// Slowly-changing-dimension templates: a JSON object or a short declaration such as
// TYPE SCD2 BUSINESS KEY (customer_id) TRACKED COLUMNS (email, tier), stored as one indented form.
#pragma once
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace varnoth::pipeline {

// Returns the text to store; throws InvalidInput with the message the command answers.
std::string normalize_scd_template_payload(std::string_view payload);

// The JSON form alone (the document, not yet written).
Json normalize_scd_template_from_json(std::string_view text);

}  // namespace varnoth::pipeline
