// Catalog, lineage and audit tools as steps, on rows written by their owners' store operations.
#include "agent_fixture.hpp"
#include "memory/catalog_store.hpp"
#include "memory/column_lineage_store.hpp"

namespace varnoth::testing {
namespace {

// Seeds three datasets and three lineage events before each test. The counts expected below depend
// on exactly these rows, so a change to the seed changes the tests.
class CatalogTools : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        // Two layers differ only in case, so a filter that ignores case finds two datasets and one
        // that does not finds one.
        for (const char* layer : {"gold", "Gold", "silver"}) {
            memory::CatalogDatasetInput d;
            d.dataset_id = std::string("ds_") + layer;
            d.name = layer;
            d.layer = layer;
            d.sink_uri = "file:///lake/" + d.dataset_id;
            // The silver dataset has no schema hash, which gives dataset.diff both a null-to-null
            // pair and a null-to-"h1" pair.
            if (std::string(layer) != "silver") d.schema_hash = "h1";
            // An empty string, not an absent value: freshness.probe has to report it as present.
            if (std::string(layer) == "gold") d.last_snapshot_id = "";
            memory::upsert_catalog_dataset(*kb_, d);
        }
        // Event 0 is for "amount", events 1 and 2 for "id". Events 0 and 1 have an upstream
        // dataset and belong to run_a; event 2 has none and belongs to run_b. That gives three
        // events, two upstream edges and one event for "amount".
        for (int i = 0; i < 3; ++i) {
            memory::ColumnLineageEventInput e;
            e.event_id = "e" + std::to_string(i);
            e.dataset_id = "ds_gold";
            e.column_name = i == 0 ? "amount" : "id";
            e.edge_kind = "derived";
            if (i < 2) e.upstream_dataset_id = "ds_silver";
            e.run_id = i < 2 ? "run_a" : "run_b";
            e.payload_json = "{}";
            memory::record_column_lineage_event(*kb_, e);
        }
    }
    // The step's payload, or its error.
    Json result(const std::string& tool, const Json& input) {
        Json view = run_tool(tool, input);
        // A step that did not complete yields the error itself, so callers compare failures with a
        // plain string and index into successes as objects.
        if (view["steps"][0]["status"] != "completed") return view["last_error"];
        return output_of(view);
    }
};

TEST_F(CatalogTools, CatalogReadsFollowTheirDefaultsClampsAndMessages) {
    EXPECT_EQ(result("catalog.list_datasets", Json::object())["datasets"].size(), 3u);
    // Zero is raised to 1 rather than read as "no limit" or "no rows".
    EXPECT_EQ(result("catalog.list_datasets", {{"limit", 0}})["datasets"].size(), 1u);
    // A fraction is neither an error nor cut down to the minimum. With three rows seeded, this
    // cannot tell a limit of 50 from the default.
    EXPECT_EQ(result("catalog.list_datasets", {{"limit", 50.5}})["datasets"].size(), 3u);
    // The filter is trimmed and compared without case, so " GOLD " finds both ds_gold and ds_Gold.
    EXPECT_EQ(result("catalog.list_datasets", {{"layer", " GOLD "}})["datasets"].size(), 2u);
    // A layer that is not a string is ignored, not refused, so all three rows come back.
    EXPECT_EQ(result("catalog.list_datasets", {{"layer", 3}})["datasets"].size(), 3u);
    EXPECT_EQ(result("catalog.list_datasets", Json::object())["datasets"][0].begin().key(), "datasetId");

    Json same = result("dataset.diff", {{"left_dataset_id", "ds_silver"}, {"right_dataset_id", "ds_silver"}})["diff"];
    EXPECT_EQ(same["schema_hash_equal"], true);  // both null
    EXPECT_EQ(result("dataset.diff", {{"left_dataset_id", "ds_gold"}, {"right_dataset_id", "ds_silver"}})["diff"]
                  ["schema_hash_equal"],
              false);
    // Neither id exists, but the left one is the one reported. Swapping the lookups would change
    // the message.
    EXPECT_EQ(result("dataset.diff", {{"left_dataset_id", "x"}, {"right_dataset_id", "y"}}), "Unknown left_dataset_id x");
    EXPECT_EQ(result("dataset.diff", {{"left_dataset_id", 12}}), "dataset.diff requires left_dataset_id");

    Json fresh = result("freshness.probe", {{"dataset_id", "ds_gold"}})["freshness"];
    EXPECT_EQ(fresh["last_snapshot_id"], "");
    Json view = run_tool("freshness.probe", {{"dataset_id", "ds_gold"}});
    // The summary counts the empty snapshot id as present, because it tests for null and not for
    // emptiness.
    EXPECT_EQ(record_of(view)["summary"], Json({{"version", 1}, {"has_last_snapshot_id", true}}));
    EXPECT_EQ(result("freshness.probe", {{"dataset_id", "nope"}}), "Unknown dataset_id nope");

    EXPECT_EQ(result("schema.evolve_preview", Json::object()), "schema.evolve_preview requires proposal");
    // An explicit null passes the check for a required proposal; only the missing key above is
    // refused.
    Json preview = run_tool("schema.evolve_preview", {{"proposal", nullptr}});
    ASSERT_EQ(preview["status"], "completed") << preview["last_error"];
    EXPECT_TRUE(output_of(preview)["preview"].contains("classification"));
}

TEST_F(CatalogTools, LineageAndAudit) {
    Json trace = result("lineage.trace", {{"dataset_id", "ds_gold"}})["trace"];
    EXPECT_EQ(trace["event_count"], 3);
    EXPECT_EQ(trace["upstream_edges"], 2);
    EXPECT_EQ(result("lineage.column.list", {{"dataset_id", "ds_gold"}, {"column_name", "amount"}})["events"].size(), 1u);
    // A negative limit is raised to 1, so one of the three events comes back.
    EXPECT_EQ(result("lineage.column.list", {{"dataset_id", "ds_gold"}, {"limit", -5}})["events"].size(), 1u);
    EXPECT_EQ(result("lineage.trace", Json::object()), "lineage.trace requires dataset_id");

    Json alias = run_tool("lineage.column_diff", {{"before_run_id", "run_a"}, {"after_run_id", "run_b"}});
    ASSERT_EQ(alias["status"], "completed") << alias["last_error"];
    // The record keeps the name the step was called by, while the error for a missing run id uses
    // the other spelling, lineage.column.diff.
    EXPECT_EQ(record_of(alias)["tool"], "lineage.column_diff");
    EXPECT_EQ(record_of(alias)["summary"], Json({{"diff_keys", {"added", "removed"}}}));
    EXPECT_EQ(output_of(alias)["diff"]["before_run_id"], "run_a");
    EXPECT_EQ(result("lineage.column_diff", {{"after_run_id", "b"}}), "lineage.column.diff requires before_run_id");

    Json audit = run_tool("audit.emit", {{"event_type", "reviewed"}, {"payload", nullptr}});
    ASSERT_EQ(audit["status"], "completed") << audit["last_error"];
    const std::string run_id = audit["run_id"];
    EXPECT_EQ(output_of(audit), Json({{"ok", true}, {"lineage_id", "lineage_" + run_id}}));
    // The expectations inside the loop do not run if no event matches, so the flag is what makes a
    // missing audit event fail the test.
    bool found = false;
    for (const auto& e : audit["events"])
        if (e["event_type"] == "audit_emit") {
            found = true;
            EXPECT_EQ(e["step_index"], nullptr);
            // Compares serialized text, so the key order and the explicit null payload are part of
            // what is checked.
            EXPECT_EQ(e["payload_json"],
                      Json({{"event_type", "reviewed"}, {"payload", nullptr}, {"lineage_id", "lineage_" + run_id}}).dump());
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(result("audit.emit", Json::object()), "audit.emit requires event_type");
}

}  // namespace
}  // namespace varnoth::testing
