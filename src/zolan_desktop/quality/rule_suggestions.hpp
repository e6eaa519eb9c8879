// Candidate data-quality rules drawn from one profiled table: not_null, unique, between,
// accepted_values and regex per column, each with a confidence, a rationale and a rule document.
// Pure computation: no store, no engine.
#pragma once
#include "memory/row_record.hpp"
#include "quality/profile_document.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::quality {

// One suggestion before it is stored; its JSON form is the stored `draft_json`.
struct DqRuleSuggestionDraft {
    std::string id;
    std::string dataset_id;
    std::string table_name;
    std::optional<std::string> column_name;
    std::string expectation;
    double confidence = 0.0;
    std::string rationale;
    std::string rule_json;  // compact {"scope":…,"expectations":[…]}
    std::string suggested_name;
    std::string suggested_severity;

    static const memory::RecordSchema<DqRuleSuggestionDraft>& schema();
};

// Highest confidence first; ties by column name, then expectation (byte order).
std::vector<DqRuleSuggestionDraft> suggest_from_table_profile(const std::string& dataset_id,
                                                              const TableProfile& table);

// "suggest_{table slug}_{column slug}_{expectation}": ASCII letters lower-cased, digits kept,
// every other character one underscore.
std::string suggestion_id(std::string_view table, std::string_view column, std::string_view expectation);
std::string name_slug(std::string_view name);

// A substring test on the lower-cased type: "int", "decimal", "float", "number"...
bool is_numeric_type(std::string_view data_type);

// {"scope":table,"expectations":[entry]} as compact JSON text.
std::string rule_body(const std::string& table, const Json& expectation);

// Compact JSON text, invalid UTF-8 replaced rather than refused.
std::string compact_json(const Json& value);

}  // namespace varnoth::quality
