// One logged natural-language draft: snake_case keys equal to the columns, in table order.
#pragma once
#include "zolan_desktop/memory/row_record.hpp"

#include <optional>
#include <string>

namespace varnoth::memory {

struct NlDraftRow {
    std::string draft_id;
    std::string kind;
    std::string intent;
    std::string generated_json;
    std::optional<std::string> warnings_json;
    std::optional<std::string> model;
    std::string outcome;
    std::optional<std::string> outcome_at;
    std::string created_at;

    static const RecordSchema<NlDraftRow>& schema();
};

}  // namespace varnoth::memory
