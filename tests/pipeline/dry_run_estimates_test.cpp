/*
 * Compares the estimates of a dry run with fixed figures for duration, rows and bytes. A table
 * feeds small node lists to build_dry_run_estimates and compares the JSON text, and a second test
 * pushes rows and bytes over their caps. The node and edge counts are passed separately from the
 * nodes, so a case can vary one without the other.
 */
#include "pipeline/dry_run_estimates.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoth::pipeline {
namespace {

// The nodes all share the id "n", so the cases differ in their SQL text alone.
Json sql_nodes(std::initializer_list<const char*> bodies) {
    Json nodes = Json::array();
    for (const char* body : bodies) nodes.push_back({{"id", "n"}, {"sql", body}});
    return nodes;
}

TEST(DryRunEstimates, HeuristicTable) {
    // A node without a readable limit counts as 50000 rows. The durations fit 500 ms per node, 120
    // per edge and 1 per 200 rows, with a floor of 50: the last case gives 1500 + 240 + 750 =
    // 2490. Bytes are UTF-8 bytes of SQL, so the case with the Arabic digit has 15 + 2 = 17.
    const struct {
        const char* label;
        Json nodes;
        uint64_t node_count, edge_count;
        const char* estimates;
    } cases[] = {
        {"nothing", Json::array(), 0, 0, R"({"duration_ms":50,"rows":0,"bytes":0,"confidence":"heuristic"})"},
        {"limit 10", sql_nodes({"select * from t limit 10"}), 1, 0,
         R"({"duration_ms":500,"rows":10,"bytes":24,"confidence":"heuristic"})"},
        {"limit above the cap", sql_nodes({"select * from t LIMIT 100000"}), 0, 0,
         R"({"duration_ms":250,"rows":50000,"bytes":28,"confidence":"heuristic"})"},
        {"last limit wins", sql_nodes({"(select 1 Limit 5) union (select 2 limit 7)"}), 0, 0,
         R"({"duration_ms":50,"rows":7,"bytes":43,"confidence":"heuristic"})"},
        {"placeholder and no space", sql_nodes({"select 1 limit :n", "select 1 limit10"}), 0, 0,
         R"({"duration_ms":500,"rows":100000,"bytes":33,"confidence":"heuristic"})"},
        {"number past 64 bits ignored", sql_nodes({"select 1 limit 99999999999999999999"}), 0, 0,
         R"({"duration_ms":250,"rows":50000,"bytes":35,"confidence":"heuristic"})"},
        {"non-ASCII digits ignored", sql_nodes({"select 1 limit \u0663"}), 0, 0,
         R"({"duration_ms":250,"rows":50000,"bytes":17,"confidence":"heuristic"})"},
        {"3 nodes, 2 edges, no sql", Json::parse(R"([{"kind": "python"}, 5, {"sql": 7}])"), 3, 2,
         R"({"duration_ms":2490,"rows":150000,"bytes":0,"confidence":"heuristic"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_json(build_dry_run_estimates(c.nodes, c.node_count, c.edge_count)).dump(), c.estimates) << c.label;
}

TEST(DryRunEstimates, CapsRowsAndBytesButNotTheDurationBytes) {
    Json many = Json::array();
    // 101 nodes at 50000 rows make 5050000, just over the cap.
    for (int i = 0; i < 101; ++i) many.push_back({{"kind", "noop"}});
    auto capped = build_dry_run_estimates(many, 0, 0);
    EXPECT_EQ(capped.rows, 5'000'000);
    // This follows the capped rows: 5000000 / 200 = 25000, where the uncapped sum would give
    // 25250.
    EXPECT_EQ(capped.duration_ms, 25'000);

    const Json big = Json::array({{{"sql", std::string(60'000'000, ' ') + "limit 1"}}});
    auto large = build_dry_run_estimates(big, 0, 0);
    EXPECT_EQ(large.bytes, 50'000'000);
    // The duration follows the real size: about 60000000 / 8000 = 7500, where the capped bytes
    // would give 6250.
    EXPECT_EQ(large.duration_ms, 7'500);
    // A report with nothing filled in writes its estimates as null, not as 0.
    EXPECT_EQ(to_json(DryRunReport{}).dump(),
              R"({"validation":{"valid":true,"errors":[],"warnings":[],"node_count":0,"edge_count":0,"max_depth":0,)"
              R"("level_count":0},"estimates":{"duration_ms":null,"rows":null,"bytes":null,"confidence":"heuristic"},)"
              R"("policy_warnings":[]})");
}

}  // namespace
}  // namespace varnoth::pipeline
