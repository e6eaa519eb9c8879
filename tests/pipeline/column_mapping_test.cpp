/*
 * Checks the two uses of a contract's target columns: suggesting a source for each of them, and
 * validating a mapping that is supplied. Both start from extract_target_columns, which yields no
 * columns for text it cannot parse. Results are compared as whole JSON dumps, so the order of keys
 * and messages and their wording are part of what is tested.
 */
#include "pipeline/column_mapping.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoth::pipeline {
namespace {

// Runs extraction and suggestion in one go and returns the list as text, which makes the order of
// fields count.
std::string suggestions(const std::vector<std::string>& sources, const std::string& odcs) {
    Json out = Json::array();
    for (const auto& s : suggest_mappings(sources, extract_target_columns(odcs))) out.push_back(to_json(s));
    return out.dump();
}

TEST(ColumnMapping, Suggestions) {
    const std::string contract = R"j({"schema": [
        {"name": "orders", "properties": [{"name": "order_id"}, {"name": "ORDER-ID", "logicalType": "integer", "required": true},
                                           {"name": "--"}, {"name": "caf\u00e9"}, {"logicalType": "string"}]},
        {"name": "empty", "properties": []},
        {"name": "items", "properties": [{"name": "Customer_ID", "required": "yes"}]}]})j";
    // There is one suggestion per named target, so `order_id` serves two targets and `OrderID`
    // none; the nameless property and the empty table add nothing. An exact match leaves expr
    // null, while a canonical match puts the source name there. Only a boolean true makes a column
    // required: "yes" still gives nullable true.
    EXPECT_EQ(suggestions({"order_id", "OrderID", "customer id", "--"}, contract),
              R"j([{"src":"order_id","tgt":"order_id","expr":null,"cast":null,"nullable":true,"confidence":1.0,"rationale":"exact name match"},)j"
              R"j({"src":"order_id","tgt":"ORDER-ID","expr":"order_id","cast":"integer","nullable":false,"confidence":0.9,"rationale":"canonical-name match (order_id → ORDER-ID)"},)j"
              R"j({"src":"--","tgt":"--","expr":null,"cast":null,"nullable":true,"confidence":1.0,"rationale":"exact name match"},)j"
              R"j({"src":"","tgt":"café","expr":null,"cast":null,"nullable":true,"confidence":0.0,"rationale":"no source match"},)j"
              R"j({"src":"customer id","tgt":"Customer_ID","expr":"customer id","cast":null,"nullable":true,"confidence":0.9,"rationale":"canonical-name match (customer id → Customer_ID)"}])j");
    EXPECT_EQ(suggestions({"x"}, "not json"), "[]");
    EXPECT_EQ(suggestions({"x"}, R"({"schema": {}})"), "[]");
    // A word in capitals is only lowered; no separator is put between its parts.
    EXPECT_EQ(canonical_column_name("CUSTOMERID"), "customerid");
}

TEST(ColumnMapping, Validation) {
    const auto targets = extract_target_columns(
        R"({"schema": [{"properties": [{"name": "id", "required": true}, {"name": "name"}]}]})");
    // Entry numbers in the messages count from 0. Names are compared untrimmed, so `id ` leaves
    // `id` unmapped and is itself unknown, whereas an expr of blanks counts as not provided. A
    // target gets one error for each repeat: three entries for `id` give two.
    const struct {
        const char* label;
        std::vector<ColumnMappingInput> mapping;
        const char* validation;
    } cases[] = {
        {"complete", {{"id", "id"}, {"", "name", "upper(n)"}}, R"({"ok":true,"errors":[],"warnings":[]})"},
        {"trailing blank in tgt, blank expr",
         {{"id", "id "}, {"", "name", "  "}},
         R"({"ok":false,"errors":["required target column `id` is not mapped","entry 1: `src` is empty and `expr` is not provided"],)"
         R"("warnings":["target column `id ` is not defined in the contract schema"]})"},
        {"empty targets twice",
         {{"a", ""}, {"b", ""}, {"id", "id"}},
         R"({"ok":false,"errors":["entry 0: `tgt` is empty","entry 1: `tgt` is empty","target column `` is mapped more than once"],)"
         R"("warnings":["target column `` is not defined in the contract schema","target column `` is not defined in the contract schema"]})"},
        {"named three times",
         {{"a", "id"}, {"b", "id"}, {"c", "id"}},
         R"({"ok":false,"errors":["target column `id` is mapped more than once","target column `id` is mapped more than once"],"warnings":[]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_json(validate_mapping(c.mapping, targets)).dump(), c.validation) << c.label;
    // Without contract columns no target can be required, so the unknown `x` brings only a
    // warning; the error comes from its empty src.
    EXPECT_EQ(to_json(validate_mapping({{"", "x"}}, extract_target_columns("nope"))).dump(),
              R"({"ok":false,"errors":["entry 0: `src` is empty and `expr` is not provided"],)"
              R"("warnings":["target column `x` is not defined in the contract schema"]})");
}

}  // namespace
}  // namespace varnoth::pipeline
