/*
 * Checks the JSON Schema contracts that replies to natural-language drafting must meet: the schema
 * texts themselves, documents that should pass or fail, and the exact wording of failures. Most
 * checks go through the violations helper, which turns the InvalidInput thrown by
 * validate_nl_contract into text, so an empty string means accepted. Others call
 * validate_against_schema or compiled_schema directly to reach schema faults and values built in
 * memory.
 */
#include "common/error.hpp"
#include "drafting/nl_contracts.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace varnoth::drafting {
namespace {

// Only InvalidInput is turned into text. An exception of another type escapes and fails the test,
// so a refusal has to be reported with the agreed type.
std::string violations(std::string_view contract, const std::string& document) {
    try {
        validate_nl_contract(contract, document);
        return "";
    } catch (const InvalidInput& e) {
        return e.what();
    }
}

TEST(NlContracts, SchemaTextsAreCanonicalAndCompile) {
    const std::pair<const char*, const char*> contracts[] = {
        {"wrangle_patch_v1", "Varnoth Wrangle Patch v1"},
        {"mapping_spec_v1", "Varnoth Source Target Mapping Spec v1"},
        {"dq_rule_v1", "Varnoth DQ Rule v1"},
        {"pipeline_spec_v2", "Varnoth Pipeline DAG Spec v2"},
    };
    // The lookup gives the schema as text and is falsy for an unknown id, hence ASSERT_TRUE before
    // it is dereferenced.
    for (const auto& [id, title] : contracts) {
        SCOPED_TRACE(id);
        auto text = nl_contract_schema(id);
        ASSERT_TRUE(text);
        const Json schema = Json::parse(*text);
        // The prompt shows the model this exact text: key order and layout are part of it.
        EXPECT_EQ(schema.dump(2) + "\n", *text);
        EXPECT_EQ(schema["$schema"], "https://json-schema.org/draft/2020-12/schema");
        EXPECT_EQ(schema["$id"], "https://varnoth.invalid/schemas/" + std::string(id) + ".schema.json");
        EXPECT_EQ(schema["title"], title);
        // The fifth key is where the contracts differ: the wrangle patch has anyOf there, because
        // one of several sections is enough, while the other three list required fields. The index
        // depends on key order, so inserting a key near the top of a schema breaks this check.
        std::vector<std::string> keys;
        for (const auto& [k, _] : schema.items()) keys.push_back(k);
        EXPECT_EQ(keys[4], id == std::string("wrangle_patch_v1") ? "anyOf" : "required");
        // The compiled schema accepts something and refuses a non-object.
        EXPECT_THROW(validate_against_schema(Json::array(), *text), InvalidInput);
    }
    // Ids are matched with case, so the upper-case form of a known id finds nothing.
    EXPECT_FALSE(nl_contract_schema("DQ_RULE_V1"));
}

TEST(NlContracts, DocumentsAgainstTheirContracts) {
    // A mapping that passes as it stands, which one of the cases confirms. The failing mapping
    // cases are built from it.
    const std::string mapping_base =
        R"({"mapping_id":"m01","version":1,"source":{"dataset_id":"s","layer":"raw"},)"
        R"("target":{"dataset_id":"t","layer":"silver"},"transforms":[],"validation":{"rules":[]},)"
        R"("quarantine":{"mode":"off"},"merge":{"strategy":"append"}})";
    // Replaces a single top-level key of the valid mapping, so a refusal can only come from that
    // key.
    auto mapping = [&](const std::string& key, const Json& value) {
        Json doc = Json::parse(mapping_base);
        doc[key] = value;
        return doc.dump();
    };
    const std::string node = R"({"id":"n1","kind":"sql"})";
    struct Case {
        const char* contract;
        std::string document;
        bool passes;
    };
    // Many cases come in pairs around one rule. An empty casts list satisfies the wrangle contract
    // but {} does not. The layer raw is allowed for a mapping's source and refused for its target.
    // Version 0 fails where 1 passes, and max_depth passes at 64 and fails at 65. Unknown
    // top-level keys are tolerated in a DQ rule, but a nested array is not an accepted value. A
    // pipeline needs at least one node and version 2.
    const Case cases[] = {
        {"wrangle_patch_v1", R"({"casts":[]})", true},
        {"wrangle_patch_v1", R"({})", false},
        {"wrangle_patch_v1", R"({"reshapes":[{"op":"rename","column":"a"}]})", true},
        {"wrangle_patch_v1", R"({"reshapes":[{"op":"fill_nulls","column":"a","fill_value":null}]})", true},
        {"wrangle_patch_v1", R"({"reshapes":[{"op":"upper","column":"a"}]})", false},
        {"wrangle_patch_v1", R"({"casts":[{"column":"","to_type":"int"}]})", false},
        {"dq_rule_v1", R"({"scope":"global","expectations":[]})", false},
        {"dq_rule_v1", R"({"scope":"global","expectations":[{"id":"e","expectation":"not_null"}],"extra":1})", true},
        {"dq_rule_v1", R"({"scope":"g","expectations":[{"id":"e","expectation":"between","min":1.5,"max":3}]})", true},
        {"dq_rule_v1", R"({"scope":"g","expectations":[{"id":"e","expectation":"accepted_values","values":[[1]]}]})", false},
        {"mapping_spec_v1", mapping_base, true},
        {"mapping_spec_v1", mapping("target", Json{{"dataset_id", "t"}, {"layer", "raw"}}), false},
        {"mapping_spec_v1", mapping("mapping_id", "m1"), false},
        {"mapping_spec_v1", mapping("version", 0), false},
        {"pipeline_spec_v2", R"({"version":1,"nodes":[)" + node + R"(],"edges":[]})", false},
        {"pipeline_spec_v2", R"({"version":2,"nodes":[)" + node + R"(],"edges":[],"dag_limits":{"max_depth":64}})", true},
        {"pipeline_spec_v2", R"({"version":2,"nodes":[)" + node + R"(],"edges":[],"dag_limits":{"max_depth":65}})", false},
        {"pipeline_spec_v2", R"({"version":2,"nodes":[],"edges":[]})", false},
        {"pipeline_spec_v2", R"([{"version":2}])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.contract) + " " + c.document);
        // The helper runs a second time only to print the violation text when the verdict is not
        // the expected one.
        EXPECT_EQ(violations(c.contract, c.document).empty(), c.passes) << violations(c.contract, c.document);
    }
}

TEST(NlContracts, FailureTexts) {
    // The id is checked before the reply is looked at.
    EXPECT_EQ(violations("dq_rule_v2", "not json"), "unknown NL contract id: dq_rule_v2");
    // Only the fixed prefix is compared, since what follows is the parser's own description.
    EXPECT_EQ(violations("dq_rule_v1", "{oops").rfind("response was not valid JSON: ", 0), 0u);
    // A reply nested past the reader's limit is refused before anything walks it.
    EXPECT_EQ(violations("dq_rule_v1", "{\"scope\":" + std::string(100000, '[') + std::string(100000, ']') + "}"),
              "response was not valid JSON: recursion limit exceeded at line 1 column 137");
    // Each violation reads as the JSON pointer of the place, a colon and the reason. A fault at
    // the root has the pointer "/".
    EXPECT_EQ(violations("dq_rule_v1", R"({"scope":"global"})"), "/: Missing required property 'expectations'.");
    EXPECT_EQ(violations("dq_rule_v1", R"({"scope":"g","expectations":[{"id":"e","expectation":"nope"}]})"),
              "/expectations/0/expectation: Failed to match against any enum values.");

    // Twelve leaf violations: only the first eight are reported.
    Json many = {{"scope", "g"}, {"expectations", Json::array()}};
    // The twelve items are equally wrong at indexes 0 to 11. Eight reported entries are joined by
    // seven separators, and since they come in document order, index 7 is present and index 8 is
    // not.
    for (int i = 0; i < 12; ++i) many["expectations"].push_back({{"id", "e"}, {"expectation", "nope"}});
    const std::string text = violations("dq_rule_v1", many.dump());
    size_t separators = 0;
    // Moves on by two characters, the length of the separator, so that each one is counted once.
    for (size_t at = text.find("; "); at != std::string::npos; at = text.find("; ", at + 2)) ++separators;
    EXPECT_EQ(separators, 7u) << text;
    EXPECT_NE(text.find("/expectations/7/"), std::string::npos);
    EXPECT_EQ(text.find("/expectations/8/"), std::string::npos);

    // The document is an empty object and plays no part: the schema fails first, either as JSON
    // or, if it parses, when it is compiled. The two stages have different prefixes.
    auto schema_error = [](const char* schema) {
        try {
            validate_against_schema(Json::object(), schema);
            return std::string();
        } catch (const InvalidInput& e) {
            return std::string(e.what());
        }
    };
    EXPECT_EQ(schema_error("{").rfind("invalid schema JSON: ", 0), 0u);
    EXPECT_EQ(schema_error(R"({"type":"nonsense"})").rfind("schema compile error: ", 0), 0u);
}

TEST(NlContracts, ValuesBuiltInCodeAreJudgedAsTheyAreWritten) {
    // A non-finite number is written as null, so it is judged as null.
    const char* schema = R"({"type":"object","properties":{"n":{"type":"number"},"m":{"type":["number","null"]},
                             "k":{"type":"integer"},
                             "list":{"type":"array","items":{"type":"object","required":["z","a"]}}}})";
    // Validates the in-memory value without writing it to text first. That is the path on which a
    // NaN or an infinity can still be present, as JSON text has no form for them.
    auto verdict = [&](const Json& value) {
        try {
            compiled_schema(schema).validate(value);
            return std::string();
        } catch (const InvalidInput& e) {
            return std::string(e.what());
        }
    };
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Json value;
        std::string expected;
    };
    const std::string not_a_number = "/n: Value type not permitted by 'type' constraint.";
    // NaN passes for m, which allows null, and fails for n, which does not. The check reaches
    // nested values too: the NaN inside the list item is accepted because a has no type of its own
    // there. UINT64_MAX does not fit a signed 64-bit integer but must still count as an integer,
    // while 1.5 must not.
    for (const Case& c : {Case{{{"n", 1.5}, {"m", nan}}, ""}, Case{{{"n", nan}}, not_a_number},
                          Case{{{"n", -inf}}, not_a_number},
                          Case{{{"k", UINT64_MAX}}, ""}, Case{{{"k", 1.5}}, "/k: Value type not permitted by 'type' constraint."},
                          Case{{{"list", Json::array({{{"z", 1}, {"a", Json::array({nan})}}})}}, ""},
                          Case{{{"list", Json::array({{{"z", 1}}})}}, "/list/0: Missing required property 'a'."}}) {
        EXPECT_EQ(verdict(c.value), c.expected) << c.value.dump();
    }
}

}  // namespace
}  // namespace varnoth::drafting
