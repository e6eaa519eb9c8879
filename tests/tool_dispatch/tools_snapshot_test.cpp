// Snapshot tools as steps over the published-asset reader: a local Delta table (hand-written
// _delta_log JSON, Parquet written by DuckDB) and the same table in the S3 fake, reached through the
// default sink profile and its keychain secret.
#include "agent_fixture.hpp"
#include "identity/connection_secrets.hpp"
#include "identity/desktop_keychain.hpp"
#include "snapshot_fixtures.hpp"

namespace varnoth::testing {
namespace {

// Runs the snapshot tools as agent steps against a Delta table of three versions, first from a
// local folder and then from the S3 fake. SetUp installs the in-memory keychain, writes the table
// and registers it as asset "local"; the S3 test uploads the same files and registers them as
// "cloud". Successful runs are checked through the step's output and the summary in its record,
// failed ones through last_error.
class SnapshotTools : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        use_keychain(keychain_);
        write_tree(data_.path() / "orders", delta_table_files());
        add_asset(*kb_, "local", data_.path().string() + "/orders");
    }
    // The "id" column of a time_travel payload.
    static std::vector<int64_t> ids(const Json& view) {
        // Rows are arrays in column order and the table's columns are id and tag, so row[0] is the
        // id.
        std::vector<int64_t> out;
        const Json output = output_of(view);
        for (const Json& row : output["result"]["rows"]) out.push_back(row[0].get<int64_t>());
        return out;
    }
    // Kept here as well as handed to use_keychain, so that the S3 test can save a credential into
    // the store the tools read.
    std::shared_ptr<InMemoryKeychain> keychain_ = std::make_shared<InMemoryKeychain>();
};

TEST_F(SnapshotTools, ListDiffAndTimeTravelOnALocalDeltaTable) {
    Json listed = run_tool("snapshot.list", {{"asset_id", "local"}});
    ASSERT_EQ(listed["status"], "completed") << listed["last_error"];
    // Index 2 is the last of three snapshots. Its ids are strings, although Delta versions are
    // integers.
    EXPECT_EQ(output_of(listed)["snapshots"][2], Json::parse(R"({"snapshot_id":"2","committed_at_ms":3000,"parent_snapshot_id":"1"})"));
    EXPECT_EQ(record_of(listed)["summary"], Json({{"snapshot_count", 3}}));

    // The diff compares the file sets at the two ends: part-0 is live at 0 and gone by 2, while
    // part-1 and part-2 are new.
    Json diff = run_tool("snapshot.diff", {{"asset_id", "local"}, {"from_snapshot_id", "0"}, {"to_snapshot_id", "2"}});
    ASSERT_EQ(diff["status"], "completed") << diff["last_error"];
    EXPECT_EQ(output_of(diff)["diff"],
              Json::parse(R"({"from_snapshot_id":"0","to_snapshot_id":"2","added_files":["part-1.parquet","part-2.parquet"],"removed_files":["part-0.parquet"]})"));
    EXPECT_EQ(record_of(diff)["summary"], Json({{"added", 2}, {"removed", 1}}));
    Json same = run_tool("snapshot.diff", {{"asset_id", "local"}, {"from_snapshot_id", "1"}, {"to_snapshot_id", "1"}});
    EXPECT_EQ(record_of(same)["summary"], Json({{"added", 0}, {"removed", 0}}));

    // Versions run from 0 to 2, so 3 would fail if it were read as an id. Ids 1 to 3 left with
    // part-0, which leaves 4 to 9.
    Json latest = run_tool("time_travel", {{"asset_id", "local"}, {"snapshot_id", 3}});
    ASSERT_EQ(latest["status"], "completed") << latest["last_error"];
    EXPECT_EQ(ids(latest), (std::vector<int64_t>{4, 5, 6, 7, 8, 9}));  // a numeric id is ignored: the latest
    EXPECT_EQ(output_of(latest)["result"]["columns"], Json::parse(R"(["id","tag"])"));
    EXPECT_EQ(record_of(latest)["summary"], Json({{"row_count", 6}, {"columns", 2}}));
    // Zero is raised to one row. A negative, fractional, string or null limit falls back to the
    // default; if the string "1" were parsed, one row would come back instead of three.
    struct Limit {
        Json value;
        size_t rows;
    };
    // Snapshot 0 holds three rows: every limit but 0 and 2 reads them all.
    const Limit limits[] = {{-1, 3}, {2.5, 3}, {"1", 3}, {nullptr, 3}, {0, 1}, {2, 2}, {50000, 3}};
    for (const auto& l : limits) {
        SCOPED_TRACE(l.value.dump());
        Json view = run_tool("time_travel", {{"asset_id", "local"}, {"snapshot_id", "0"}, {"row_limit", l.value}});
        ASSERT_EQ(view["status"], "completed") << view["last_error"];
        EXPECT_EQ(output_of(view)["result"]["rows"].size(), l.rows);
    }
}

TEST_F(SnapshotTools, RequiredInputsAndTheReadersMessages) {
    // Each input carries its tool name beside the arguments. A numeric from_snapshot_id gets the
    // same message as a missing one, whereas time_travel ignores a numeric snapshot_id. The last
    // two messages concern values that are present but can't be resolved.
    const std::pair<Json, std::string> cases[] = {
        {{{"tool", "snapshot.list"}}, "snapshot.list requires asset_id"},
        {{{"tool", "snapshot.diff"}, {"to_snapshot_id", "1"}}, "snapshot.diff requires asset_id"},
        {{{"tool", "snapshot.diff"}, {"asset_id", "local"}, {"from_snapshot_id", 3}, {"to_snapshot_id", "1"}},
         "snapshot.diff requires from_snapshot_id"},
        {{{"tool", "snapshot.diff"}, {"asset_id", "local"}, {"from_snapshot_id", "0"}}, "snapshot.diff requires to_snapshot_id"},
        {{{"tool", "time_travel"}, {"asset_id", 1}}, "time_travel requires asset_id"},
        {{{"tool", "snapshot.list"}, {"asset_id", "nope"}}, "Unknown asset_id nope"},
        {{{"tool", "time_travel"}, {"asset_id", "local"}, {"snapshot_id", "x"}},
         "snapshot_id must be a delta version integer, got x"},
    };
    for (const auto& [input, message] : cases) {
        SCOPED_TRACE(input.dump());
        // The case is const, so the name is taken out of a copy; it must be read before the erase.
        Json args = input;
        const std::string name = args["tool"];
        args.erase("tool");
        Json view = run_tool(name, args);
        EXPECT_EQ(view["status"], "failed");
        EXPECT_EQ(view["last_error"], message);
    }
}

TEST_F(SnapshotTools, ADeltaTableInTheS3Fake) {
    fakes::S3Fake s3{"bkt", "AKID", "SECRET"};
    put_tree(s3, "delta/orders", delta_table_files());
    // The profile holds only region and endpoint. The keys are saved separately under the active
    // workspace and the name "lake", so the two calls must use the same name.
    set_default_sink_profile(*kb_, {{"lakehouse", {{"s3", {{"region", "us-east-1"}, {"endpoint", s3.endpoint()}}}}}},
                             "lake");
    save_credential_secret(*keychain_, kb_->get_active_workspace_id(), "lake",
                           R"({"lakehouse":{"s3":{"access_key_id":"AKID","secret_access_key":"SECRET"}}})");
    add_asset(*kb_, "cloud", "s3://bkt/delta/orders", "delta");

    EXPECT_EQ(record_of(run_tool("snapshot.list", {{"asset_id", "cloud"}}))["summary"], Json({{"snapshot_count", 3}}));
    Json diff = run_tool("snapshot.diff", {{"asset_id", "cloud"}, {"from_snapshot_id", "0"}, {"to_snapshot_id", "1"}});
    ASSERT_EQ(diff["status"], "completed") << diff["last_error"];
    EXPECT_EQ(output_of(diff)["diff"]["added_files"], Json::parse(R"(["part-1.parquet"])"));
    // Snapshot 0 has three rows, so a fourth id can only come from part-1: the limit counts rows
    // across files, not per file.
    EXPECT_EQ(ids(run_tool("time_travel", {{"asset_id", "cloud"}, {"snapshot_id", "1"}, {"row_limit", 4}})),
              (std::vector<int64_t>{1, 2, 3, 4}));
    // The same bad id as in the local case, but here the message starts with "cloud_parse: ".
    EXPECT_EQ(run_tool("time_travel", {{"asset_id", "cloud"}, {"snapshot_id", "x"}})["last_error"],
              "cloud_parse: snapshot_id must be a delta version integer, got x");
}

}  // namespace
}  // namespace varnoth::testing
