/*
 * Checks how a pipeline spec, written as version 1 steps or version 2 nodes and edges, is brought
 * into the version 2 form. normalize_pipeline_spec returns the document together with trimmed node
 * ids and edges, and the tests compare all three. Small builders make specs at and just over the
 * size limits. The last test feeds each result back in and expects no change.
 */
#include "pipeline/spec_normalize.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "compile_support.hpp"

namespace varnoth::pipeline {
namespace {

// Returns a marker for success, so accepted and refused specs fit in one table of strings.
std::string error_of(const std::string& spec) {
    try {
        normalize_pipeline_spec(spec);
    } catch (const InvalidInput& e) {
        return e.what();
    }
    return "(accepted)";
}

// Builds count nodes named n0, n1 and so on. When first is given it replaces element 0, which lets
// a case put a bad node at the head of a valid list.
std::string nodes_json(int count, const char* first = nullptr) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        if (i) out += ",";
        out += i == 0 && first ? first : "{\"id\":\"n" + std::to_string(i) + "\",\"sql\":\"select 1\"}";
    }
    return out + "]";
}

// Repeats one edge between n0 and n1. The case with 500 of them is accepted, so duplicate edges
// are no error.
std::string edges_json(int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) out += std::string(i ? "," : "") + "{\"from\":\"n0\",\"to\":\"n1\"}";
    return out + "]";
}

// Nodes without steps need an integer version: "2" and 2.0 both fail. Ids are compared after
// trimming, which includes the no-break and ideographic spaces. A from that is null does not fall
// back to source. With a blank id and 600 edges the id is reported, so nodes are checked before
// the edge limit. The last row sits exactly on both limits.
TEST(SpecNormalize, ErrorsAndTheirOrder) {
    const std::pair<std::string, std::string> cases[] = {
        {"[1]", "pipeline spec must be a JSON object"},
        {"{\"nodes\": [], \"edges\": []}", "spec must include steps[] (v1) or nodes/edges (v2)"},
        {"{\"version\": \"2\", \"nodes\": []}", "spec must include steps[] (v1) or nodes/edges (v2)"},
        {"{\"version\": 2.0, \"nodes\": []}", "spec must include steps[] (v1) or nodes/edges (v2)"},
        {"{\"steps\": " + nodes_json(201) + "}", "too many steps (max 200)"},
        {"{\"version\": 2, \"nodes\": [{\"id\": \"a\"}, {\"id\": \" a \"}]}", "duplicate node id: a"},
        {"{\"version\": 2, \"nodes\": [{\"id\": \"  \"}]}", "each node requires a non-empty id"},
        {"{\"version\": 2, \"nodes\": [{\"id\": \"b\"}, {\"id\": \"\\u00a0b\\u3000\"}]}", "duplicate node id: b"},
        {"{\"version\": 2, \"nodes\": [5]}", "each node requires a non-empty id"},
        {"{\"version\": 2, \"nodes\": [], \"edges\": [{\"from\": null, \"source\": \"a\", \"to\": \"b\"}]}",
         "each edge requires from/source"},
        {"{\"version\": 2, \"nodes\": [], \"edges\": [{\"from\": \"a\"}]}", "each edge requires to/target"},
        {"{\"version\": 2, \"nodes\": " + nodes_json(201) + "}", "too many nodes (max 200)"},
        {"{\"version\": 2, \"nodes\": " + nodes_json(2) + ", \"edges\": " + edges_json(501) + "}",
         "too many edges (max 500)"},
        {"{\"version\": 2, \"nodes\": " + nodes_json(3, "{\"id\": \"\"}") + ", \"edges\": " + edges_json(600) + "}",
         "each node requires a non-empty id"},
        {"{\"version\": 2, \"nodes\": " + nodes_json(200) + ", \"edges\": " + edges_json(500) + "}", "(accepted)"},
    };
    // The spec is cut to 120 characters because some cases hold hundreds of nodes or edges.
    for (const auto& [spec, message] : cases) EXPECT_EQ(error_of(spec), message) << spec.substr(0, 120);
    EXPECT_TRUE(error_of("{").starts_with("invalid JSON: "));
}

// The document keeps " a " and the source/target spelling, while node_ids and edges hold the
// trimmed form. Version 7 is rewritten to 2. An edge to zz passes although no such node exists, so
// callers cannot rely on this step to check edge ends.
TEST(SpecNormalize, VersionTwoKeepsTheDocumentAsWritten) {
    const auto out = normalize_pipeline_spec(
        "{\"name\": \"p\", \"version\": 7, \"nodes\": [{\"id\": \" a \", \"sql\": \"x\"}, {\"id\": \"b\"}],"
        " \"edges\": [{\"source\": \"a\", \"target\": \" b\"}, {\"from\": \"a\", \"to\": \"zz\"}],"
        " \"dag_limits\": {\"max_depth\": 7}, \"extra\": [1]}");
    EXPECT_EQ(out.spec.dump(),
              "{\"name\":\"p\",\"version\":2,\"nodes\":[{\"id\":\" a \",\"sql\":\"x\"},{\"id\":\"b\"}],"
              "\"edges\":[{\"source\":\"a\",\"target\":\" b\"},{\"from\":\"a\",\"to\":\"zz\"}],"
              "\"dag_limits\":{\"max_depth\":64},\"extra\":[1]}");
    EXPECT_EQ(out.node_ids, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(out.edges, (std::vector<Edge>{{"a", "b"}, {"a", "zz"}}));
}

TEST(SpecNormalize, DepthLimitsBelowEightBecome64) {
    // Integers from 0 to 7 are replaced and 8 is the first to stay. Negative numbers, fractions
    // and text are left alone.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "64"}, {"1", "64"}, {"7", "64"}, {"8", "8"}, {"-3", "-3"}, {"2.5", "2.5"}, {"\"5\"", "\"5\""}};
    for (const auto& [given, stored] : cases) {
        const auto out = normalize_pipeline_spec(std::string("{\"version\": 2, \"nodes\": [], \"dag_limits\": {\"max_depth\": ") +
                                                 given + "}}");
        // Comparing dumps keeps the text "5" apart from the number 5.
        EXPECT_EQ(out.spec["dag_limits"]["max_depth"].dump(), stored) << given;
    }
    // An edges value that is an object is read as having no edges, without an error.
    const auto edges_object = normalize_pipeline_spec("{\"version\": 2, \"nodes\": [], \"edges\": {\"from\": \"a\"}}");
    EXPECT_TRUE(edges_object.edges.empty());
}

// Each step is linked to the one before it. A missing or blank id becomes s plus the position, so
// the second step is s1, and even the bare 7 becomes the node s3. Unlike version 2, the id " c "
// is trimmed in the document itself. A missing kind becomes sql, but " Python " stays as written.
// The unknown step field, source_dataset_ids and the empty dag_limits do not appear in the output.
TEST(SpecNormalize, VersionOneStepsBecomeAChain) {
    const auto out = normalize_pipeline_spec(
        "{\"steps\": [{\"sql\": \"select 1\"}, {\"id\": \"  \", \"kind\": \" Python \", \"python\": \"x\"},"
        " {\"id\": \" c \", \"sql\": null, \"other\": 1}, 7], \"description\": \"d\", \"dag_limits\": {},"
        " \"source_dataset_ids\": [\"x\"], \"dry_run\": {\"allow_writes\": true}, \"version\": 1}");
    EXPECT_EQ(out.spec.dump(),
              "{\"version\":2,\"description\":\"d\",\"dry_run\":{\"allow_writes\":true},"
              "\"edges\":[{\"from\":\"s0\",\"to\":\"s1\"},{\"from\":\"s1\",\"to\":\"c\"},{\"from\":\"c\",\"to\":\"s3\"}],"
              "\"nodes\":[{\"id\":\"s0\",\"kind\":\"sql\",\"sql\":\"select 1\"},"
              "{\"id\":\"s1\",\"kind\":\" Python \",\"python\":\"x\"},{\"id\":\"c\",\"kind\":\"sql\",\"sql\":null},"
              "{\"id\":\"s3\",\"kind\":\"sql\"}]}");
    EXPECT_EQ(out.node_ids, (std::vector<std::string>{"s0", "s1", "c", "s3"}));
    // No steps at all is valid and gives empty lists. One step would likewise have no predecessor
    // to link to.
    EXPECT_EQ(normalize_pipeline_spec("{\"steps\": []}").spec.dump(), "{\"version\":2,\"edges\":[],\"nodes\":[]}");
    // Repeated step ids normalize, but their document does not normalize again.
    const auto repeated = normalize_pipeline_spec("{\"steps\": [{\"id\": \"a\"}, {\"id\": \"a\"}]}");
    EXPECT_EQ(error_of(repeated.spec.dump()), "duplicate node id: a");
}

TEST(SpecNormalize, NormalizingTwiceChangesNothing) {
    const char* fixtures[] = {
        "{\"steps\": [{\"id\": \"load\", \"sql\": \"select 1\"}, {\"kind\": \"dq\"}], \"target_layer\": \"gold\"}",
        "{\"z\": 1, \"version\": 3, \"nodes\": [{\"id\": \" a \"}, {\"id\": \"b\"}], \"edges\": [{\"source\": \"a\", "
        "\"target\": \"b\"}], \"dag_limits\": {\"max_depth\": 2}}",
        "{\"version\": 2, \"nodes\": []}",
    };
    std::vector<std::string> texts(std::begin(fixtures), std::end(fixtures));
    // Adds a spec from the test folder to the inline ones, so the test needs that file at run
    // time.
    texts.push_back(testing::read_file(testing::test_dir() / "fixtures" / "every_kind.json"));
    for (const auto& fixture : texts) {
        const auto once = normalize_pipeline_spec(fixture);
        // The second pass reads the dumped text, as a stored document would be read. Steps have
        // become nodes by then, so it takes the version 2 path.
        const auto twice = normalize_pipeline_spec(once.spec.dump());
        EXPECT_EQ(twice.spec, once.spec) << fixture;
        // JSON equality treats 2 and 2.0 as the same value, and the text comparison does not.
        EXPECT_EQ(twice.spec.dump(), once.spec.dump()) << fixture;
        EXPECT_EQ(twice.node_ids, once.node_ids);
        EXPECT_EQ(twice.edges, once.edges);
    }
}

}  // namespace
}  // namespace varnoth::pipeline
