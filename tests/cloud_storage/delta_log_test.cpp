#include "cloud_fixtures.hpp"
#include "common/error.hpp"
#include "query_engine/lakehouse/delta_log.hpp"

#include <gtest/gtest.h>

namespace varnoth::lakehouse {
namespace {

std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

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
    std::ofstream(dir_ / "_delta_log" / "00000000000000000002.checkpoint.parquet") << "ignored";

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

TEST(DeltaPaths, StayUnderTheTableRoot) {
    EXPECT_EQ(resolve_table_path("/t", "//part/a.parquet"), std::filesystem::path("/t/part/a.parquet"));
    EXPECT_THROW(resolve_table_path("/t", "../../x.parquet"), InvalidInput);
    EXPECT_THROW(resolve_table_path("/t", "/a/../../x"), InvalidInput);
}

}  // namespace
}  // namespace varnoth::lakehouse
