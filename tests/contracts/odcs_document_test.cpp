// The contract document: our schema check agrees with python3-jsonschema (Draft 2020-12) on the
// same embedded schemas, parse_contract's errors and typed reading, and parse_semver.
#include "contracts/json_schema.hpp"
#include "contracts/odcs_contract.hpp"
#include "contracts/odcs_schemas.hpp"
#include "memory/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>

namespace varnoth::testing {
namespace {

using namespace contracts;

// A valid contract with the given top-level keys replaced (null removes a key).
std::string doc(const Json& changes = Json::object(), const Json& custom = nullptr) {
    // These six keys make a valid contract without extension. A null custom leaves
    // customProperties out, which is not the same as an empty list.
    Json d = {{"apiVersion", "v3.0.0"}, {"kind", "DataContract"}, {"id", "c1"},
              {"name", "Orders"},       {"version", "1.0.0"},     {"status", "draft"}};
    if (!custom.is_null()) d["customProperties"] = custom;
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        // Null means removal, so this helper cannot produce a key whose value is null.
        if (it.value().is_null())
            d.erase(it.key());
        else
            d[it.key()] = it.value();
    }
    return d.dump();
}

Json ext(const char* property, const Json& value) { return Json::array({{{"property", property}, {"value", value}}}); }
Json with_uri(Json entries) {
    entries.push_back({{"property", "varnoth_dataset_uri"}, {"value", "warehouse.orders"}});
    return entries;
}

// A document with what parse_contract makes of it. Errors are given as a prefix, so the end of a
// long message can change without touching the table.
struct Row {
    const char* label;
    std::string text;
    const char* outcome;  // "ok", or the start of the error message
};

// Two tests run over this table, so a new row is compared with Python as well as with
// parse_contract. Locations are JSON pointers: /schema/0/properties/0 is the first property of the
// first table, and the root is the empty pointer, hence the two colons in a row. Several errors
// are joined by a semicolon. 10000000000000000000 lies above the signed 64-bit limit
// 9223372036854775807 but fits the unsigned literal.
std::vector<Row> document_table() {
    return {
        {"minimal without extension", doc(), "ok"},
        {"version 1.0", doc({{"version", "1.0"}}), "ODCS validation failed: /version: "},
        {"version v1.0.0", doc({{"version", "v1.0.0"}}), "ODCS validation failed: /version: "},
        {"version 01.2.3", doc({{"version", "01.2.3"}}), "ok"},
        {"apiVersion v3.1.0", doc({{"apiVersion", "v3.1.0"}}), "ODCS validation failed: /apiVersion: "},
        {"kind Contract and status live", doc({{"kind", "Contract"}, {"status", "live"}}),
         "ODCS validation failed: /kind: \"DataContract\" was expected; /status: "},
        {"missing id", doc({{"id", nullptr}}), "ODCS validation failed: : \"id\" is a required property"},
        {"empty name", doc({{"name", ""}}), "ODCS validation failed: /name: "},
        {"not an object", "[1]", "ODCS validation failed: : [1] is not of type object"},
        {"property without name", doc({{"schema", {{{"name", "t"}, {"properties", {{{"logicalType", "x"}}}}}}}}),
         "ODCS validation failed: /schema/0/properties/0: "},
        {"required as text", doc({{"schema", {{{"name", "t"}, {"properties", {{{"name", "a"}, {"required", "yes"}}}}}}}}),
         "ODCS validation failed: /schema/0/properties/0/required: "},
        {"extra keys anywhere", doc({{"x-extra", 1}, {"slaProperties", {{{"property", "p"}, {"more", true}}}}}), "ok"},
        {"price amount as text", doc({{"price", {{"priceAmount", "5"}}}}), "ODCS validation failed: /price/priceAmount: "},
        {"whole-number price", doc({{"price", {{"priceAmount", 5}}}}), "ok"},
        {"empty dataset uri", doc({}, ext("varnoth_dataset_uri", "")),
         "Varnoth extension validation failed: /varnoth_dataset_uri: "},
        {"uri not text", doc({}, ext("varnoth_dataset_uri", 5)), "Varnoth extension validation failed: "},
        {"ratio 1.5", doc({}, ext("varnoth_consumption_threshold", {{"min_quality_pass_ratio", 1.5}})),
         "Varnoth extension validation failed: /varnoth_consumption_threshold/min_quality_pass_ratio: "},
        {"negative minutes", doc({}, ext("varnoth_consumption_threshold", {{"max_freshness_minutes", -1}})),
         "Varnoth extension validation failed: "},
        {"threshold extra key", doc({}, ext("varnoth_consumption_threshold", {{"min_row_count", 10}, {"x", 1}})),
         "Varnoth extension validation failed: /varnoth_consumption_threshold: additional property"},
        {"threshold empty", doc({}, ext("varnoth_consumption_threshold", Json::object())), "ok"},
        {"breaking auto_bump", doc({}, ext("varnoth_drift_policy", {{"on_breaking", "auto_bump"}, {"on_compatible", "warn"}})),
         "Varnoth extension validation failed: /varnoth_drift_policy/on_breaking: "},
        {"compatible block", doc({}, ext("varnoth_drift_policy", {{"on_breaking", "warn"}, {"on_compatible", "block"}})),
         "Varnoth extension validation failed: "},
        {"policy missing action", doc({}, ext("varnoth_drift_policy", {{"on_breaking", "warn"}})),
         "Varnoth extension validation failed: /varnoth_drift_policy: \"on_compatible\" is a required property"},
        {"chart pie", doc({}, ext("varnoth_visualization", {{"chart", "pie"}})), "Varnoth extension validation failed: "},
        {"unknown varnoth key passes", doc({}, ext("varnoth_anything", {{"x", 1}})), "ok"},
        {"upper-case name is no extension", doc({}, ext("VARNOTH_dataset_uri", "")), "ok"},
        {"bare varnoth is no extension", doc({}, ext("varnoth", "")), "ok"},
        {"entry without value is no extension", doc({}, Json::array({{{"property", "varnoth_dataset_uri"}}})), "ok"},
        {"later entry wins", doc({}, Json::array({{{"property", "varnoth_dataset_uri"}, {"value", ""}},
                                                  {{"property", "varnoth_dataset_uri"}, {"value", "d"}}})),
         "ok"},
        {"nested customProperties are not read",
         doc({{"schema", {{{"name", "t"}, {"customProperties", ext("varnoth_dataset_uri", "")}}}}}), "ok"},
        // The schema passes these; the typed reading cannot, and the parse fails rather than
        // dropping the threshold (which would let every consumer through).
        {"row count past 64 bits",
         doc({}, ext("varnoth_consumption_threshold", {{"min_row_count", 10000000000000000000ull}})),
         "Varnoth extension validation failed: /varnoth_consumption_threshold/min_row_count: "},
        {"row count 5.0", doc({}, ext("varnoth_consumption_threshold", {{"min_row_count", 5.0}})),
         "Varnoth extension validation failed: /varnoth_consumption_threshold/min_row_count: "},
        {"not json", "{\"apiVersion\":", "invalid ODCS JSON: "},
    };
}

// The schema stage alone (profile, then extension), as python3-jsonschema sees it.
bool schemas_accept(const std::string& text) {
    // Throws on text that is not JSON, so the caller has to filter such rows first.
    const Json d = Json::parse(text);
    static const JsonSchema profile = JsonSchema::compile(Json::parse(kOdcsProfileSchema));
    static const JsonSchema extension = JsonSchema::compile(Json::parse(kVarnothExtensionSchema));
    // The extension schema sees an object made of the varnoth_ entries, not the contract. When the
    // profile refuses a document, && skips this step, as the and in the Python script does.
    return profile.validate(d).empty() && extension.validate(extract_varnoth_ext(d)).empty();
}

// ext_of must follow the rules of extract_varnoth_ext: a text name starting with varnoth_, a value
// that is present, and the later of two equal names winning. If one side changes alone, the two
// validators get different inputs. Verdicts come out in document order, which lets the C++ side
// match them by index.
constexpr const char* kOracle = R"py(
import json, sys
from jsonschema import Draft202012Validator
folder = sys.argv[1]
load = lambda name: json.load(open(folder + "/" + name))
profile = Draft202012Validator(load("profile.json"))
extension = Draft202012Validator(load("ext.json"))
def ext_of(doc):
    out = {}
    props = doc.get("customProperties") if isinstance(doc, dict) else None
    for entry in props if isinstance(props, list) else []:
        name = entry.get("property") if isinstance(entry, dict) else None
        if isinstance(name, str) and len(name) > 7 and name.startswith("varnoth_") and "value" in entry:
            out[name] = entry["value"]
    return out
for doc in load("documents.json"):
    ok = profile.is_valid(doc) and extension.is_valid(ext_of(doc))
    print("1" if ok else "0")
)py";

TEST(OdcsDocument, SchemaCheckAgreesWithPythonJsonschema) {
    TempDir dir;
    // The streams are temporaries, closed at the end of their statements, so the files are
    // complete before Python reads them.
    std::ofstream(dir / "profile.json") << kOdcsProfileSchema;
    std::ofstream(dir / "ext.json") << kVarnothExtensionSchema;
    std::ofstream(dir / "oracle.py") << kOracle;
    Json documents = Json::array();
    std::vector<Row> rows;
    // Broken JSON cannot go into documents.json. Filling both lists under one condition keeps a
    // document and its row at the same index.
    for (const Row& row : document_table())
        if (Json::accept(row.text)) documents.push_back(Json::parse(row.text)), rows.push_back(row);
    std::ofstream(dir / "documents.json") << documents.dump();

    const std::string command = "python3 " + (dir / "oracle.py").string() + " " + dir.path().string();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string verdicts;
    // c is an int so that EOF differs from a byte. Taking just the two digits skips the line
    // breaks.
    for (int c; (c = std::fgetc(pipe)) != EOF;)
        if (c == '0' || c == '1') verdicts.push_back(static_cast<char>(c));
    // pclose waits for Python and returns its status. A missing module or an exception in the
    // script makes it nonzero, and the test stops before comparing an incomplete list.
    ASSERT_EQ(pclose(pipe), 0) << "python3-jsonschema is needed for this test";
    ASSERT_EQ(verdicts.size(), rows.size());
    // The two row-count rows at the end of the table are accepted on both sides although
    // parse_contract refuses them, since this compares the schema stage alone.
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(schemas_accept(rows[i].text), verdicts[i] == '1') << rows[i].label;
}

TEST(OdcsDocument, ParseContractOutcomes) {
    for (const Row& row : document_table()) {
        // Stays ok unless a contract error is thrown. Another exception type is not caught here
        // and fails the test.
        std::string outcome = "ok";
        try {
            // With true, the minimal row would fail for want of a dataset URI.
            parse_contract(row.text, false);
        } catch (const ContractValidationError& e) {
            outcome = e.what();
        }
        // A row that should fail but parses leaves ok in outcome, which matches none of the error
        // prefixes.
        if (std::string_view(row.outcome) == "ok")
            EXPECT_EQ(outcome, "ok") << row.label;
        else
            EXPECT_TRUE(outcome.starts_with(row.outcome)) << row.label << ": " << outcome;
    }
}

TEST(OdcsDocument, ExtensionIsReadIntoRecords) {
    // Without customProperties the URI is empty text and the three records are unset, not filled
    // with defaults.
    const OdcsContract bare = parse_contract(doc(), false);
    EXPECT_EQ(bare.dataset_uri, "");
    EXPECT_FALSE(bare.ext.consumption_threshold || bare.ext.drift_policy || bare.ext.visualization);
    try {
        parse_contract(doc(), true);
        // Reached when nothing was thrown; without it a parse that wrongly succeeds would go
        // unnoticed.
        FAIL();
    } catch (const ContractValidationError& e) {
        EXPECT_STREQ(e.what(), "missing required Varnoth extension: varnoth_dataset_uri");
    }

    Json entries = with_uri(ext("varnoth_consumption_threshold", {{"min_row_count", 10}}));
    // on_compatible comes first here, but drift_policy_json prints on_breaking first, so its order
    // does not follow the input.
    entries.push_back({{"property", "varnoth_drift_policy"}, {"value", {{"on_compatible", "auto_bump"}, {"on_breaking", "block"}}}});
    entries.push_back({{"property", "varnoth_visualization"}, {"value", {{"chart", "bar"}, {"metrics", {"m"}}}}});
    const OdcsContract c = parse_contract(doc({}, entries), true);
    EXPECT_EQ(c.dataset_uri, "warehouse.orders");
    // Limits that the contract does not set are written as null and not left out.
    EXPECT_EQ(c.ext.consumption_threshold_json(),
              R"({"min_quality_pass_ratio":null,"max_freshness_minutes":null,"required_provenance":null,"min_row_count":10})");
    EXPECT_EQ(c.ext.drift_policy_json(), R"({"on_breaking":"block","on_compatible":"auto_bump"})");
    EXPECT_EQ(c.ext.visualization->chart, "bar");
    EXPECT_EQ(c.raw["customProperties"].size(), 4u);

    // The repeated varnoth_b keeps the place of its first entry and takes the value of its last,
    // 3. Sorted keys would put varnoth_a first.
    const Json order = extract_varnoth_ext(Json::parse(doc({}, Json::array({{{"property", "varnoth_b"}, {"value", 1}},
                                                                           {{"property", "varnoth_a"}, {"value", 2}},
                                                                           {{"property", "varnoth_b"}, {"value", 3}}}))));
    EXPECT_EQ(order.dump(), R"({"varnoth_b":3,"varnoth_a":2})");
}

// The text must split at its dots into three parts, each an unsigned 32-bit number. 1.2 fails on
// the count, while 1..3 has three parts with an empty one in the middle and fails as bad minor.
// One plus sign is accepted and leading zeros are dropped, so 01.2.3 prints as 1.2.3. The largest
// part is 4294967295; one more is refused.
TEST(OdcsDocument, ParseSemver) {
    struct Case {
        const char* text;
        const char* outcome;
    } cases[] = {{"1.2.3", "1.2.3"},       {"01.2.3", "1.2.3"},   {"+1.2.3", "1.2.3"},
                 {"4294967295.0.0", "4294967295.0.0"},            {"1.2", "not a semver triple: 1.2"},
                 {"1.2.3.4", "not a semver triple: 1.2.3.4"},     {"", "not a semver triple: "},
                 {"1..3", "bad minor"},    {"-1.0.0", "bad major"}, {"4294967296.0.0", "bad major"},
                 {"1.2.3-rc1", "bad patch"}, {" 1.2.3", "bad major"}, {"1.+-2.3", "bad minor"},
                 {"1.2.++3", "bad patch"}};
    for (const Case& c : cases) {
        std::string outcome;
        try {
            outcome = parse_semver(c.text).to_string();
        } catch (const InvalidInput& e) {
            outcome = e.what();
        }
        EXPECT_EQ(outcome, c.outcome) << c.text;
    }
    // Parts compare as numbers, 9 below 10; as text, 1.9.9 would come after 1.10.0.
    EXPECT_LT(parse_semver("1.9.9"), parse_semver("1.10.0"));
}

}  // namespace
}  // namespace varnoth::testing
