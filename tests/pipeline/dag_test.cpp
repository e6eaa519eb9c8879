/*
 * Checks how a pipeline graph is judged and how a spec is turned into levels of steps.
 * validate_dag takes bare ids and edges and puts its findings in a report, while plan_pipeline
 * takes the JSON spec and throws InvalidInput when the configuration or the graph is not valid.
 * Depth is counted in nodes along the longest path, and both routes share the default limit of 64.
 * Reports and schedules are compared as text, so the order of messages and of steps counts.
 */
#include "pipeline/dag.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "pipeline/schedule.hpp"

namespace varnoth::pipeline {
namespace {

// Gives n0 to n(n-1), the names chain_edges links, so both must be called with the same n to form
// a single path of depth n.
std::vector<std::string> chain_ids(int n) {
    std::vector<std::string> ids;
    for (int i = 0; i < n; ++i) ids.push_back("n" + std::to_string(i));
    return ids;
}

std::vector<Edge> chain_edges(int n) {
    std::vector<Edge> edges;
    // Writing the bound as i + 1 < n gives n - 1 edges, and none for a single node or for n = 0.
    for (int i = 0; i + 1 < n; ++i) edges.emplace_back("n" + std::to_string(i), "n" + std::to_string(i + 1));
    return edges;
}

TEST(Dag, ReportsTable) {
    const std::vector<std::string> abc{"a", "b", "c"};
    // Unknown edge ends are counted as nodes: `a` with an edge to `x` has node_count 2 and depth
    // 2. level_count is 0 whenever the report is invalid, but max_depth is 0 only for the cycles
    // and the empty graph. A repeated edge counts twice in edge_count without adding depth. The
    // disconnected warning needs several nodes and no edge at all, so one isolated node beside an
    // edge is accepted.
    const struct {
        const char* label;
        std::vector<std::string> ids;
        std::vector<Edge> edges;
        std::optional<int64_t> limit;
        const char* report;
    } cases[] = {
        {"empty", {}, {}, std::nullopt,
         R"({"valid":true,"errors":[],"warnings":[],"node_count":0,"edge_count":0,"max_depth":0,"level_count":0})"},
        {"one node", {"a"}, {}, std::nullopt,
         R"({"valid":true,"errors":[],"warnings":[],"node_count":1,"edge_count":0,"max_depth":1,"level_count":1})"},
        {"two isolated", {"a", "b"}, {}, std::nullopt,
         R"j({"valid":true,"errors":[],"warnings":["multiple nodes with no edges (disconnected DAG)"],"node_count":2,"edge_count":0,"max_depth":1,"level_count":1})j"},
        {"one edge, c isolated", abc, {{"a", "b"}}, std::nullopt,
         R"({"valid":true,"errors":[],"warnings":[],"node_count":3,"edge_count":1,"max_depth":2,"level_count":2})"},
        {"unknown to", {"a"}, {{"a", "x"}}, std::nullopt,
         R"({"valid":false,"errors":["edge references unknown node (to): x"],"warnings":[],"node_count":2,"edge_count":1,"max_depth":2,"level_count":0})"},
        {"unknown both", {"a"}, {{"x", "y"}}, std::nullopt,
         R"({"valid":false,"errors":["edge references unknown node (from): x","edge references unknown node (to): y"],"warnings":[],"node_count":3,"edge_count":1,"max_depth":2,"level_count":0})"},
        {"self loop", {"a"}, {{"a", "a"}}, std::nullopt,
         R"({"valid":false,"errors":["cycle detected in pipeline DAG"],"warnings":[],"node_count":1,"edge_count":1,"max_depth":0,"level_count":0})"},
        {"cycle after unknown ends", {"a", "b"}, {{"a", "b"}, {"b", "a"}, {"q", "a"}}, std::nullopt,
         R"({"valid":false,"errors":["edge references unknown node (from): q","cycle detected in pipeline DAG"],"warnings":[],"node_count":3,"edge_count":3,"max_depth":0,"level_count":0})"},
        {"repeated edge", {"a", "b"}, {{"a", "b"}, {"a", "b"}}, std::nullopt,
         R"({"valid":true,"errors":[],"warnings":[],"node_count":2,"edge_count":2,"max_depth":2,"level_count":2})"},
        {"diamond", {"a", "b", "c", "d"}, {{"a", "b"}, {"a", "c"}, {"b", "d"}, {"c", "d"}}, std::nullopt,
         R"({"valid":true,"errors":[],"warnings":[],"node_count":4,"edge_count":4,"max_depth":3,"level_count":3})"},
        {"limit 0", {"a"}, {}, 0,
         R"({"valid":false,"errors":["DAG depth 1 exceeds limit 0"],"warnings":[],"node_count":1,"edge_count":0,"max_depth":1,"level_count":0})"},
    };
    // Passing nullopt selects the default limit, whereas 0 is a real limit that even a single node
    // exceeds.
    for (const auto& c : cases) EXPECT_EQ(to_json(validate_dag(c.ids, c.edges, c.limit)).dump(), c.report) << c.label;
}

TEST(Dag, DepthLimits) {
    // Returns the first error, or the number of levels as text when there is none, so that
    // accepted and refused depths can be compared in the same way.
    auto depth_error = [](int n, std::optional<int64_t> limit) {
        const auto report = validate_dag(chain_ids(n), chain_edges(n), limit);
        return report.errors.empty() ? std::to_string(report.level_count) : report.errors.front();
    };
    // The limit is 64 unless one is given, and a given one is capped at 256: 65 nodes pass with a
    // limit of 65, but 257 fail even with 1000.
    EXPECT_EQ(depth_error(65, std::nullopt), "DAG depth 65 exceeds limit 64");
    EXPECT_EQ(depth_error(65, 65), "65");
    EXPECT_EQ(depth_error(257, 1000), "DAG depth 257 exceeds limit 256");
    // Iterative searches: a chain far deeper than any call stack would allow.
    EXPECT_EQ(depth_error(50000, 1000), "DAG depth 50000 exceeds limit 256");
    // The added edge from the last node to the first closes the whole chain into one cycle, so the
    // search has to follow all 50000 nodes to find it.
    std::vector<Edge> looped = chain_edges(50000);
    looped.emplace_back("n49999", "n0");
    EXPECT_EQ(validate_dag(chain_ids(50000), looped, std::nullopt).errors.back(), "cycle detected in pipeline DAG");
}

TEST(Dag, ValidationThroughTheSpecAddsConfigurationWarningsLast) {
    const auto report = validate_pipeline_dag(
        R"({"version": 2, "nodes": [{"id": "a", "sql": "select 1"}, {"id": "p", "kind": "python", "python": "x = 1"}]})");
    // The size is asserted before the elements are read. The graph's own warning comes first and
    // the one about the python body second.
    ASSERT_EQ(report.warnings.size(), 2u);
    EXPECT_EQ(report.warnings[0], "multiple nodes with no edges (disconnected DAG)");
    EXPECT_TRUE(report.warnings[1].starts_with("node p: python body does not appear"));
    // A node without sql is a configuration error. It throws instead of being added to the report,
    // so callers have to handle both outcomes.
    EXPECT_THROW(validate_pipeline_dag(R"({"version": 2, "nodes": [{"id": "a"}]})"), InvalidInput);
}

// Folds the schedule and the error message into one string, so a table row needs a single expected
// value. Only InvalidInput is caught; another exception type escapes and fails the test.
std::string plan_outcome(const std::string& spec) {
    try {
        return plan_pipeline(spec).schedule.dump();
    } catch (const InvalidInput& e) {
        return e.what();
    }
}

// Builds a chain of n sql nodes as spec text. `limits` is pasted in right after the edges array,
// so it must be empty or start with a comma.
std::string chain_spec(int n, const char* limits) {
    std::string nodes, edges;
    for (int i = 0; i < n; ++i) {
        nodes += std::string(i ? "," : "") + "{\"id\":\"n" + std::to_string(i) + "\",\"sql\":\"select 1\"}";
        // Edges begin at the second node, so their separating comma is due only from i = 2 on; for
        // i = 1 it would open the array with a comma.
        if (i) edges += std::string(i > 1 ? "," : "") + "{\"from\":\"n" + std::to_string(i - 1) + "\",\"to\":\"n" +
                        std::to_string(i) + "\"}";
    }
    return "{\"version\":2,\"nodes\":[" + nodes + "],\"edges\":[" + edges + "]" + limits + "}";
}

TEST(Schedule, LevelsAndPlanningErrors) {
    const std::string sql = R"("sql": "select 1")";
    // Makes a sql node whose configuration is valid, so the cases built from it can fail only
    // because of their graph.
    auto node = [&](const char* id) { return std::string("{\"id\": \"") + id + "\", " + sql + "}"; };
    // The first level keeps document order: z, m, a, q. Later levels need not: the diamond lists c
    // before b, yet its middle level is b, c. Steps of a v1 spec get the ids s0, s1, s2 and run
    // one after another. A repeated edge does not hold its target back. Where a node lacks sql and
    // also points to itself, the configuration error is the one reported.
    const struct {
        const char* label;
        std::string spec;
        std::string outcome;
    } cases[] = {
        {"chain", "{\"version\": 2, \"nodes\": [" + node("a") + "," + node("b") + "," + node("c") +
                      "], \"edges\": [{\"from\": \"a\", \"to\": \"b\"}, {\"from\": \"b\", \"to\": \"c\"}]}",
         R"({"levels":[["a"],["b"],["c"]]})"},
        {"diamond", "{\"version\": 2, \"nodes\": [" + node("d") + "," + node("c") + "," + node("b") + "," + node("a") +
                        "], \"edges\": [{\"from\": \"a\", \"to\": \"b\"}, {\"from\": \"a\", \"to\": \"c\"},"
                        " {\"from\": \"b\", \"to\": \"d\"}, {\"from\": \"c\", \"to\": \"d\"}]}",
         R"({"levels":[["a"],["b","c"],["d"]]})"},
        {"first level in document order", "{\"version\": 2, \"nodes\": [" + node("z") + "," + node("m") + "," +
                                              node("a") + "," + node("q") + "]}",
         R"({"levels":[["z","m","a","q"]]})"},
        {"v1 steps", R"({"steps": [{"sql": "x"}, {"sql": "y"}, {"sql": "z"}]})", R"({"levels":[["s0"],["s1"],["s2"]]})"},
        {"edge twice", "{\"version\": 2, \"nodes\": [" + node("a") + "," + node("b") +
                           "], \"edges\": [{\"from\": \"a\", \"to\": \"b\"}, {\"from\": \"a\", \"to\": \"b\"}]}",
         R"({"levels":[["a"],["b"]]})"},
        {"no nodes", R"({"version": 2, "nodes": []})", R"({"levels":[]})"},
        {"trimmed id", "{\"version\": 2, \"nodes\": [{\"id\": \" a \", " + sql + "}]}", R"({"levels":[["a"]]})"},
        {"cycle", "{\"version\": 2, \"nodes\": [" + node("a") + "," + node("b") +
                      "], \"edges\": [{\"from\": \"a\", \"to\": \"b\"}, {\"from\": \"b\", \"to\": \"a\"}]}",
         "invalid pipeline DAG: cycle detected in pipeline DAG"},
        {"two unknown ends", "{\"version\": 2, \"nodes\": [" + node("a") + "], \"edges\": [{\"from\": \"a\", \"to\": \"x\"},"
                                 " {\"from\": \"a\", \"to\": \"y\"}]}",
         "invalid pipeline DAG: edge references unknown node (to): x; edge references unknown node (to): y"},
        {"configuration before graph",
         R"({"version": 2, "nodes": [{"id": "a"}], "edges": [{"from": "a", "to": "a"}]})",
         "node a (index 0) kind=sql requires non-empty sql"},
        {"70 nodes, no limit", chain_spec(70, ""), "invalid pipeline DAG: DAG depth 70 exceeds limit 64"},
        {"70 nodes, limit 5 raised to 64", chain_spec(70, ",\"dag_limits\":{\"max_depth\":5}"),
         "invalid pipeline DAG: DAG depth 70 exceeds limit 64"},
    };
    for (const auto& c : cases) EXPECT_EQ(plan_outcome(c.spec), c.outcome) << c.label;
    // A limit in the spec can raise the default but not lower it: 100 lets 70 nodes through, while
    // the limit of 5 in the table still reports 64.
    EXPECT_EQ(plan_pipeline(chain_spec(70, ",\"dag_limits\":{\"max_depth\":100}")).report.level_count, 70u);
    // A single node raises neither the disconnected warning nor the one about python bodies,
    // although its body is just `x`.
    const auto plan = plan_pipeline(R"({"version": 2, "nodes": [{"id": "p", "kind": "python", "python": "x"}]})");
    EXPECT_TRUE(plan.report.warnings.empty());
}

}  // namespace
}  // namespace varnoth::pipeline
