// Column lineage events: listing and the diff of two runs.
#include "catalog/catalog_fixture.hpp"
#include "memory/column_lineage_store.hpp"
#include "support/error_of.hpp"

namespace varnoth::testing {
namespace {

// Events refer to a dataset by foreign key, so ds is added before each test.
class LineageTest : public CatalogTest {
protected:
    void SetUp() override {
        CatalogTest::SetUp();
        add_dataset("ds");
    }
    // Dataset, edge kind and upstream dataset are the same for each event, so edges in these tests
    // differ only in column and upstream column.
    void event(const std::string& id, const std::string& column, const std::optional<std::string>& run,
               const std::optional<std::string>& upstream_column = std::nullopt, const std::string& payload = "{}") {
        memory::ColumnLineageEventInput in;
        in.event_id = id;
        in.dataset_id = "ds";
        in.column_name = column;
        in.edge_kind = "derive";
        // No dataset named up is ever added: the upstream id is stored without having to exist.
        in.upstream_dataset_id = "up";
        in.upstream_column = upstream_column;
        in.run_id = run;
        in.payload_json = payload;
        memory::record_column_lineage_event(*kb_, in);
    }
    static std::vector<std::string> event_ids(const Json& events) {
        std::vector<std::string> out;
        for (const Json& e : events) out.push_back(e["eventId"]);
        return out;
    }
};

TEST_F(LineageTest, RecordKeepsThePayloadAsSentAndRefusesOversizedOnes) {
    event("e1", "a", std::nullopt, std::nullopt, "not json");
    Json listed = ok("list_column_lineage_events", {{"datasetId", "ds"}});
    // Only the time varies between runs. The id of 1 holds because this is the first event in the
    // test's database.
    listed[0]["createdAt"] = "T";
    EXPECT_EQ(listed[0], Json::parse(R"({"id":1,"eventId":"e1","datasetId":"ds","columnName":"a","edgeKind":"derive",
        "upstreamDatasetId":"up","upstreamColumn":null,"transformKind":null,"runId":null,"payloadJson":"not json",
        "createdAt":"T"})"));
    EXPECT_EQ(error_of([&] { event("e2", "a", std::nullopt, std::nullopt, bytes(262'145)); }),
              size_error("column_lineage_events.payload_json", 262'145));
    // Recording is a plain insert: a repeated event id is an error and does not overwrite the
    // first event. The count below shows that neither refusal left a row.
    EXPECT_EQ(error_of([&] { event("e1", "b", std::nullopt); }), "UNIQUE constraint failed: column_lineage_events.event_id");
    EXPECT_EQ(count("SELECT COUNT(*) FROM column_lineage_events"), 1);
}

TEST_F(LineageTest, ListFiltersByAnExactColumnUnlessItIsBlank) {
    // "a" and " a" are two different columns. The filter is not trimmed when it holds a name, so
    // each finds only its own event, while a filter of spaces alone finds all three.
    event("e1", "a", std::nullopt);
    event("e2", " a", std::nullopt);
    event("e3", "b", std::nullopt);
    const std::tuple<const char*, Json, std::size_t> cases[] = {
        {"no column", Json::object(), 3},
        {"blank column", {{"columnName", "  "}}, 3},
        {"exact column", {{"columnName", "a"}}, 1},
        {"column with its space", {{"columnName", " a"}}, 1},
        {"limit 0", {{"limit", 0}}, 1},
    };
    for (const auto& [label, extra, want] : cases) {
        Json args = {{"datasetId", "ds"}};
        args.update(extra);
        EXPECT_EQ(ok("list_column_lineage_events", args).size(), want) << label;
    }
}

TEST_F(LineageTest, DiffComparesEdgeKeysOfTwoRuns) {
    // b1 and a1 are the same edge although their ids, runs and payloads differ, so neither shows
    // up in the diff.
    event("b1", "a", "r1");
    event("b2", "gone", "r1", "x");
    event("a1", "a", "r2", std::nullopt, R"({"other":"payload"})");
    event("a2", "new", "r2");
    event("a3", "new", "r2");  // same edge twice: both listed
    event("a4", "gone", "r2", "");  // another upstream column than b2: another edge

    Json diff = ok("column_lineage_diff", {{"beforeRunId", "r1"}, {"afterRunId", "r2"}});
    EXPECT_EQ(diff["before_run_id"], "r1");
    EXPECT_EQ(diff["after_event_count"], 4);
    EXPECT_EQ(diff["before_event_count"], 2);
    std::vector<std::string> added = event_ids(diff["added"]), removed = event_ids(diff["removed"]);
    // Sorted so that the check does not depend on the order in which the diff lists its events.
    std::sort(added.begin(), added.end());
    EXPECT_EQ(added, (std::vector<std::string>{"a2", "a3", "a4"}));
    EXPECT_EQ(removed, (std::vector<std::string>{"b2"}));

    Json same = ok("column_lineage_diff", {{"beforeRunId", "r1"}, {"afterRunId", "r1"}});
    EXPECT_EQ(same["added"], Json::array());
    EXPECT_EQ(same["removed"], Json::array());
    // A run without events is treated as empty and not refused, so both events of r1 read as
    // added.
    Json unknown = ok("column_lineage_diff", {{"beforeRunId", "none"}, {"afterRunId", "r1"}});
    EXPECT_EQ(unknown["before_event_count"], 0);
    EXPECT_EQ(event_ids(unknown["added"]).size(), 2u);
    // Swapping the list for its length removes the parts that vary, so the rest can be compared as
    // exact text, key order included.
    unknown["added"] = unknown["added"].size();
    EXPECT_EQ(unknown.dump(), R"({"before_run_id":"none","after_run_id":"r1","before_event_count":0,)"
                              R"("after_event_count":2,"added":2,"removed":[],"truncated":false})");

    // Past the limit the older edges read as added or removed, and the answer says it was cut.
    Json cut = ok("column_lineage_diff", {{"beforeRunId", "r1"}, {"afterRunId", "r2"}, {"limit", 3}});
    // r2 has four events, so a limit of 3 drops one of them and sets truncated. The first diff
    // sent no limit and held both runs whole.
    EXPECT_EQ(cut["after_event_count"], 3);
    EXPECT_EQ(cut["truncated"], true);
    EXPECT_EQ(diff["truncated"], false);
}

// A null upstream column counts as an empty one when edges are compared. Otherwise a1 would read
// as added and b1 as removed, although nothing changed.
TEST_F(LineageTest, NullAndEmptyUpstreamColumnsAreTheSameEdge) {
    event("b1", "a", "r1", std::nullopt);
    event("a1", "a", "r2", "");
    Json diff = ok("column_lineage_diff", {{"beforeRunId", "r1"}, {"afterRunId", "r2"}, {"limit", 5000}});
    EXPECT_EQ(diff["added"], Json::array());
    EXPECT_EQ(diff["removed"], Json::array());
}

}  // namespace
}  // namespace varnoth::testing
