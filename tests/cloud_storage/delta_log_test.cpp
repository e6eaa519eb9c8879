#include "cloud_fixtures.hpp"
#include "common/error.hpp"
#include "query_engine/lakehouse/delta_log.hpp"
#include "query_engine/lakehouse/delta_log_listing.hpp"
#include "support/error_of.hpp"
#include "support/parquet_by_hand.hpp"

#include <gtest/gtest.h>

namespace varnoth::lakehouse {
namespace {

using testing::error_of;

class DeltaLogTest : public ::testing::Test {
protected:
    void commit(int version, const std::string& lines) {
        std::filesystem::create_directories(dir_ / "_delta_log");
        char name[32];
        std::snprintf(name, sizeof name, "%020d.json", version);
        std::ofstream(dir_ / "_delta_log" / name) << lines;
    }
    testing::ScratchDir dir_;
};

TEST_F(DeltaLogTest, ReplaysSnapshotsAndDiffs) {
    commit(0, R"({"commitInfo":{"timestamp":1000}}
{"metaData":{"schemaString":"s0"}}
{"add":{"path":"a.parquet"}}
{"add":{"path":"b.parquet"}})");
    commit(1, "{\"commitInfo\":{\"timestamp\":2000,\"readVersion\":0}}\r\n\n{\"remove\":{\"path\":\"a.parquet\"}}\n"
              "{\"add\":{\"path\":\"c%20d.parquet\"}}\n{\"metaData\":{\"schemaString\":\"s1\"}}");
    commit(2, R"({"commitInfo":{"timestamp":1.5,"readVersion":1}}
{"add":{"path":"e.parquet"}}
{"remove":{"path":"e.parquet"}})");
    std::ofstream(dir_ / "_delta_log" / "_last_checkpoint") << "ignored";
    std::ofstream(dir_ / "_delta_log" / "00000000000000000002.crc") << "ignored";

    EXPECT_EQ(latest_delta_version(dir_.path()), 2);
    const DeltaReplayState v0 = replay_delta_to_version(dir_.path(), 0);
    EXPECT_EQ(v0.schema_string, "s0");
    EXPECT_EQ(v0.live_files, (std::set<std::string>{"a.parquet", "b.parquet"}));
    EXPECT_EQ(replay_delta_to_version(dir_.path(), 2).live_files, (std::set<std::string>{"b.parquet", "c%20d.parquet"}));

    const auto snapshots = list_delta_snapshots(dir_.path());
    ASSERT_EQ(snapshots.size(), 3u);
    EXPECT_EQ(snapshots[1].committed_at_ms, 2000);
    EXPECT_EQ(snapshots[1].parent_snapshot_id, "0");
    EXPECT_EQ(snapshots[0].parent_snapshot_id, std::nullopt);
    EXPECT_EQ(snapshots[2].committed_at_ms, std::nullopt);

    const SnapshotDiffSummary diff = diff_delta_snapshots(dir_.path(), "0", "2");
    EXPECT_EQ(diff.added_files, (std::vector<std::string>{"c%20d.parquet"}));
    EXPECT_EQ(diff.removed_files, (std::vector<std::string>{"a.parquet"}));
    EXPECT_EQ(error_of([&] { diff_delta_snapshots(dir_.path(), "x", "2"); }), "from_snapshot_id must be int, got x");
    EXPECT_EQ(error_of([&] { replay_delta_to_version(dir_.path(), 5); }), "unknown delta version 5; known=[0, 1, 2]");
}

TEST_F(DeltaLogTest, RefusesLogsThatCannotBeReplayedFaithfully) {
    EXPECT_EQ(error_of([&] { latest_delta_version(dir_.path()); }).rfind("missing _delta_log at ", 0), 0u);
    commit(3, R"({"add":{"path":"a.parquet"}})");
    commit(4, R"({"add":{"path":"b.parquet"}})");
    // Older commits were cleaned up after a checkpoint: replaying from 3 would give wrong files.
    EXPECT_NE(error_of([&] { replay_delta_to_version(dir_.path(), 4); }).find("starts at version 3"), std::string::npos);

    testing::ScratchDir gap;
    std::filesystem::create_directories(gap / "_delta_log");
    std::ofstream(gap / "_delta_log" / "00000000000000000000.json") << R"({"add":{"path":"a"}})";
    std::ofstream(gap / "_delta_log" / "00000000000000000002.json") << R"({"add":{"path":"b"}})";
    EXPECT_EQ(error_of([&] { replay_delta_to_version(gap.path(), 2); }), "delta log is missing version 1");
    // A version listed under a non-canonical name is an error, not another version's state.
    std::ofstream(gap / "_delta_log" / "1.json") << R"({"add":{"path":"c"}})";
    EXPECT_NE(error_of([&] { replay_delta_to_version(gap.path(), 2); }).find("has no commit file"), std::string::npos);

    testing::ScratchDir dv;
    std::filesystem::create_directories(dv / "_delta_log");
    std::ofstream(dv / "_delta_log" / "00000000000000000000.json")
        << R"({"add":{"path":"a","deletionVector":{"storageType":"u"}}})";
    EXPECT_NE(error_of([&] { replay_delta_to_version(dv.path(), 0); }).find("deletion vector"), std::string::npos);

    testing::ScratchDir bad;
    std::filesystem::create_directories(bad / "_delta_log");
    std::ofstream(bad / "_delta_log" / "00000000000000000000.json") << "{not json";
    EXPECT_EQ(error_of([&] { replay_delta_to_version(bad.path(), 0); }).rfind("json in ", 0), 0u);
}

// A checkpoint Parquet file as Delta writers lay it out: one action per row, the other action
// columns null. `rows` are SELECTs of (add, remove, metaData).
void write_checkpoint(const std::filesystem::path& file, const std::string& rows) {
    testing::run_bare_duckdb(
        "COPY (SELECT NULL::STRUCT(path VARCHAR, size BIGINT, \"deletionVector\" STRUCT(\"storageType\" VARCHAR)) AS "
        "\"add\", NULL::STRUCT(path VARCHAR) AS \"remove\", NULL::STRUCT(\"schemaString\" VARCHAR) AS \"metaData\" "
        "WHERE false UNION ALL " + rows + ") TO '" + file.string() + "' (FORMAT parquet)");
}

const char* kAddA = "SELECT {'path': 'a.parquet', 'size': 1, 'deletionVector': NULL}, NULL, NULL";
const char* kAddB = "SELECT {'path': 'b.parquet', 'size': 1, 'deletionVector': NULL}, NULL, NULL";
const char* kRemoveX = "SELECT NULL, {'path': 'x.parquet'}, NULL";
const char* kSchema2 = "SELECT NULL, NULL, {'schemaString': 's2'}";

TEST_F(DeltaLogTest, StartsFromTheNewestCheckpointWhenEarlyCommitsAreGone) {
    commit(3, "{\"add\":{\"path\":\"c.parquet\"}}\n{\"remove\":{\"path\":\"a.parquet\"}}");
    commit(4, R"({"add":{"path":"d.parquet"}})");
    write_checkpoint(dir_ / "_delta_log" / "00000000000000000002.checkpoint.parquet",
                     std::string(kAddA) + " UNION ALL " + kAddB + " UNION ALL " + kRemoveX + " UNION ALL " + kSchema2);
    // An older checkpoint is passed over for the newer one.
    write_checkpoint(dir_ / "_delta_log" / "00000000000000000001.checkpoint.parquet", kAddA);

    EXPECT_EQ(latest_delta_version(dir_.path()), 4);
    const DeltaReplayState v2 = replay_delta_to_version(dir_.path(), 2);
    EXPECT_EQ(v2.live_files, (std::set<std::string>{"a.parquet", "b.parquet"}));
    EXPECT_EQ(v2.schema_string, "s2");
    EXPECT_EQ(replay_delta_to_version(dir_.path(), 4).live_files,
              (std::set<std::string>{"b.parquet", "c.parquet", "d.parquet"}));
    EXPECT_EQ(replay_delta_to_version(dir_.path(), 1).live_files, (std::set<std::string>{"a.parquet"}));
    EXPECT_EQ(error_of([&] { replay_delta_to_version(dir_.path(), 0); }), "unknown delta version 0; known=[1, 2, 3, 4]");
    const SnapshotDiffSummary diff = diff_delta_snapshots(dir_.path(), "2", "4");
    EXPECT_EQ(diff.added_files, (std::vector<std::string>{"c.parquet", "d.parquet"}));
    EXPECT_EQ(diff.removed_files, (std::vector<std::string>{"a.parquet"}));
    EXPECT_EQ(list_delta_snapshots(dir_.path()).size(), 2u);  // one per JSON commit

    // Without commit 3 the checkpoint cannot reach version 4.
    std::filesystem::remove(dir_ / "_delta_log" / "00000000000000000003.json");
    EXPECT_EQ(error_of([&] { replay_delta_to_version(dir_.path(), 4); }), "delta log is missing version 3");
}

TEST_F(DeltaLogTest, RefusesIncompleteAndUnreadableCheckpoints) {
    commit(3, R"({"add":{"path":"c.parquet"}})");
    // Part 2 of 2 is missing: the checkpoint is not a starting point.
    write_checkpoint(dir_ / "_delta_log" / "00000000000000000002.checkpoint.0000000001.0000000002.parquet", kAddA);
    EXPECT_NE(error_of([&] { replay_delta_to_version(dir_.path(), 3); })
                  .find("starts at version 3 and has no checkpoint at or before version 3"),
              std::string::npos);
    write_checkpoint(dir_ / "_delta_log" / "00000000000000000002.checkpoint.0000000002.0000000002.parquet", kAddB);
    EXPECT_EQ(replay_delta_to_version(dir_.path(), 3).live_files,
              (std::set<std::string>{"a.parquet", "b.parquet", "c.parquet"}));

    testing::ScratchDir dv;
    std::filesystem::create_directories(dv / "_delta_log");
    write_checkpoint(dv / "_delta_log" / "00000000000000000000.checkpoint.parquet",
                     "SELECT {'path': 'a.parquet', 'size': 1, 'deletionVector': {'storageType': 'u'}}, NULL, NULL");
    EXPECT_NE(error_of([&] { replay_delta_to_version(dv.path(), 0); }).find("deletion vector"), std::string::npos);

    testing::ScratchDir broken;
    std::filesystem::create_directories(broken / "_delta_log");
    std::ofstream(broken / "_delta_log" / "00000000000000000000.checkpoint.parquet") << "not parquet";
    EXPECT_EQ(error_of([&] { replay_delta_to_version(broken.path(), 0); })
                  .rfind("delta checkpoint 00000000000000000000.checkpoint.parquet: ", 0),
              0u);
    // A few hundred bytes that claim 100,000 rows are refused before every row is read into memory.
    write_checkpoint(broken / "_delta_log" / "00000000000000000000.checkpoint.parquet",
                     "SELECT {'path': 'a.parquet', 'size': 1, 'deletionVector': NULL}, NULL, NULL FROM range(100000)");
    const std::string repeated = error_of([&] { replay_delta_to_version(broken.path(), 0); });
    EXPECT_NE(repeated.find("delta checkpoint 00000000000000000000.checkpoint.parquet: it declares 100000 rows in "),
              std::string::npos)
        << repeated;
    // A footer nesting deeper than the engine can follow is refused before the engine reads it.
    std::ofstream(broken / "_delta_log" / "00000000000000000000.checkpoint.parquet", std::ios::binary)
        << testing::parquet_by_hand::nested_parquet(10000);
    EXPECT_EQ(error_of([&] { replay_delta_to_version(broken.path(), 0); }),
              "delta checkpoint 00000000000000000000.checkpoint.parquet: Parquet file "
              "00000000000000000000.checkpoint.parquet: its schema nests 10001 levels deep (at most 128)");
}

TEST(DeltaLogListing, SortsFileNamesIntoCommitsAndCheckpoints) {
    const DeltaLogListing listing = classify_delta_log(
        {"00000000000000000001.json", "+7.json", "-1.json", "abc.json", ".json", "1.json", "99999999999999999999.json",
         "00000000000000000005.checkpoint.parquet", "00000000000000000006.checkpoint.abc-uuid.parquet",
         "00000000000000000001.crc", "_last_checkpoint", "00000000000000000002.checkpoint.0000000001.0000000001.parquet"});
    EXPECT_EQ(listing.commits, (std::vector<int64_t>{-1, 1, 1, 7}));
    EXPECT_EQ(listing.checkpoints.size(), 2u);
    EXPECT_EQ(known_versions(listing), (std::vector<int64_t>{-1, 1, 2, 5, 7}));
    EXPECT_EQ(commit_file_name(7), "00000000000000000007.json");
    EXPECT_EQ(parse_delta_version("+5"), 5);
    EXPECT_EQ(parse_delta_version(" 5"), std::nullopt);
    EXPECT_EQ(parse_delta_version("++5"), std::nullopt);
}

TEST(DeltaPaths, StayUnderTheTableRoot) {
    EXPECT_EQ(resolve_table_path("/t", "//part/a.parquet"), std::filesystem::path("/t/part/a.parquet"));
    EXPECT_THROW(resolve_table_path("/t", "../../x.parquet"), InvalidInput);
    EXPECT_THROW(resolve_table_path("/t", "/a/../../x"), InvalidInput);
    EXPECT_EQ(resolve_table_path("/t", "d=2024-01-01%2000%3A00/a%20b.parquet"),
              std::filesystem::path("/t/d=2024-01-01 00:00/a b.parquet"));
    EXPECT_EQ(resolve_table_path("/t", "100%.parquet"), std::filesystem::path("/t/100%.parquet"));
    EXPECT_THROW(resolve_table_path("/t", "%2E%2E/%2e%2e/x.parquet"), InvalidInput);
    EXPECT_THROW(resolve_table_path("/t", "a/..%2Fx"), InvalidInput);
    EXPECT_THROW(resolve_table_path("/t", "a%00b"), InvalidInput);
}

}  // namespace
}  // namespace varnoth::lakehouse
