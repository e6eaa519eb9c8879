/*
 * Replays Delta transaction logs built on the spot and checks the live files, schema, snapshots
 * and diffs they give, or the error when a log cannot give a correct answer. Commits are JSON
 * files named by version, and checkpoints are Parquet files written by a bare DuckDB or assembled
 * by hand. Replays that could take a lot of memory run in a child process: a DeltaInAChild test is
 * the child's body and skips itself without an input, while DeltaCheckpoints and DeltaCommits
 * start it by name and compare its answer. The last tests cover what a replay rests on: bounds on
 * its state, the sorting of file names, and the resolving of paths.
 */
#include "cloud_fixtures.hpp"
#include "common/error.hpp"
#include "fakes/s3_fake.hpp"
#include "query_engine/lakehouse/delta_checkpoint.hpp"
#include "query_engine/lakehouse/delta_log.hpp"
#include "query_engine/lakehouse/delta_log_listing.hpp"
#include "query_engine/lakehouse/open_table_cloud.hpp"
#include "query_engine/storage/object_location.hpp"
#include "query_engine/storage/s3_store.hpp"
#include "support/bounded_child.hpp"
#include "support/error_of.hpp"
#include "support/parquet_by_hand.hpp"

#include <gtest/gtest.h>

namespace varnoth::lakehouse {
namespace {

using testing::error_of;

class DeltaLogTest : public ::testing::Test {
protected:
    void commit(int version, const std::string& lines) {
        // The log directory appears with the first commit, so a test that has not committed yet
        // has a table without one.
        std::filesystem::create_directories(dir_ / "_delta_log");
        char name[32];
        // Versions are padded to 20 digits, the canonical commit name; with .json and the
        // terminator that takes 26 of the 32 bytes.
        std::snprintf(name, sizeof name, "%020d.json", version);
        // The temporary stream closes at the end of the statement, so the commit is complete on
        // disk before a replay reads it.
        std::ofstream(dir_ / "_delta_log" / name) << lines;
    }
    testing::ScratchDir dir_;
};

TEST_F(DeltaLogTest, ReplaysSnapshotsAndDiffs) {
    commit(0, R"({"commitInfo":{"timestamp":1000}}
{"metaData":{"schemaString":"s0"}}
{"add":{"path":"a.parquet"}}
{"add":{"path":"b.parquet"}})");
    // Covers line forms a reader has to accept: a CRLF ending, an empty line, and a last line
    // without a break.
    commit(1, "{\"commitInfo\":{\"timestamp\":2000,\"readVersion\":0}}\r\n\n{\"remove\":{\"path\":\"a.parquet\"}}\n"
              "{\"add\":{\"path\":\"c%20d.parquet\"}}\n{\"metaData\":{\"schemaString\":\"s1\"}}");
    // The timestamp is not an integer, so this snapshot has no commit time. e.parquet is added and
    // then removed, so the actions of one commit have to be applied in order for it to end up
    // absent.
    commit(2, R"({"commitInfo":{"timestamp":1.5,"readVersion":1}}
{"add":{"path":"e.parquet"}}
{"remove":{"path":"e.parquet"}})");
    // Neither name is that of a commit or a checkpoint, so their content must not be read as JSON
    // or Parquet.
    std::ofstream(dir_ / "_delta_log" / "_last_checkpoint") << "ignored";
    std::ofstream(dir_ / "_delta_log" / "00000000000000000002.crc") << "ignored";

    EXPECT_EQ(latest_delta_version(dir_.path()), 2);
    // A replay stops at the version asked for: the s1 schema and the removal of a.parquet in
    // commit 1 must not show at version 0.
    const DeltaReplayState v0 = replay_delta_to_version(dir_.path(), 0);
    EXPECT_EQ(v0.schema_string, "s0");
    EXPECT_EQ(v0.live_files, (std::set<std::string>{"a.parquet", "b.parquet"}));
    // Live paths stay percent-encoded as the log writes them; decoding is left to
    // resolve_table_path.
    EXPECT_EQ(replay_delta_to_version(dir_.path(), 2).live_files, (std::set<std::string>{"b.parquet", "c%20d.parquet"}));

    const auto snapshots = list_delta_snapshots(dir_.path());
    ASSERT_EQ(snapshots.size(), 3u);
    EXPECT_EQ(snapshots[1].committed_at_ms, 2000);
    // The parent comes from the readVersion of the commit, so commit 0, which has none, has no
    // parent.
    EXPECT_EQ(snapshots[1].parent_snapshot_id, "0");
    EXPECT_EQ(snapshots[0].parent_snapshot_id, std::nullopt);
    EXPECT_EQ(snapshots[2].committed_at_ms, std::nullopt);

    // Compares the two end states, {a, b} and {b, c%20d}. e.parquet came and went inside commit 2
    // and shows up on neither side.
    const SnapshotDiffSummary diff = diff_delta_snapshots(dir_.path(), "0", "2");
    EXPECT_EQ(diff.added_files, (std::vector<std::string>{"c%20d.parquet"}));
    EXPECT_EQ(diff.removed_files, (std::vector<std::string>{"a.parquet"}));
    EXPECT_EQ(error_of([&] { diff_delta_snapshots(dir_.path(), "x", "2"); }), "from_snapshot_id must be int, got x");
    EXPECT_EQ(error_of([&] { replay_delta_to_version(dir_.path(), 5); }), "unknown delta version 5; known=[0, 1, 2]");
}

TEST_F(DeltaLogTest, RefusesLogsThatCannotBeReplayedFaithfully) {
    // Has to run before the first commit() call, which would create the directory.
    EXPECT_EQ(error_of([&] { latest_delta_version(dir_.path()); }).rfind("missing _delta_log at ", 0), 0u);
    commit(3, R"({"add":{"path":"a.parquet"}})");
    commit(4, R"({"add":{"path":"b.parquet"}})");
    // Older commits were cleaned up after a checkpoint: replaying from 3 would give wrong files.
    EXPECT_NE(error_of([&] { replay_delta_to_version(dir_.path(), 4); }).find("starts at version 3"), std::string::npos);

    testing::ScratchDir gap;
    std::filesystem::create_directories(gap / "_delta_log");
    std::ofstream(gap / "_delta_log" / "00000000000000000000.json") << R"({"add":{"path":"a"}})";
    std::ofstream(gap / "_delta_log" / "00000000000000000002.json") << R"({"add":{"path":"b"}})";
    // Skipping over the gap would give a plausible but wrong file set, so a missing version
    // between the start and the target is an error.
    EXPECT_EQ(error_of([&] { replay_delta_to_version(gap.path(), 2); }), "delta log is missing version 1");
    // A version listed under a non-canonical name is an error, not another version's state.
    std::ofstream(gap / "_delta_log" / "1.json") << R"({"add":{"path":"c"}})";
    // 1.json parses as version 1, so the version now counts as known and the gap error gives way
    // to another: the commit is opened under its 20-digit name, which does not exist.
    EXPECT_NE(error_of([&] { replay_delta_to_version(gap.path(), 2); }).find("has no commit file"), std::string::npos);

    testing::ScratchDir dv;
    std::filesystem::create_directories(dv / "_delta_log");
    // A deletion vector marks rows of a data file as deleted. Reporting the file as simply live
    // would bring those rows back, so the replay refuses it.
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
    // The first SELECT returns no row because of WHERE false. It is there to name the three
    // columns and give them their struct types, which the bare NULLs in `rows` do not carry. COPY
    // replaces an existing file, which lets a test write the same checkpoint name again.
    testing::run_bare_duckdb(
        "COPY (SELECT NULL::STRUCT(path VARCHAR, size BIGINT, \"deletionVector\" STRUCT(\"storageType\" VARCHAR)) AS "
        "\"add\", NULL::STRUCT(path VARCHAR) AS \"remove\", NULL::STRUCT(\"schemaString\" VARCHAR) AS \"metaData\" "
        "WHERE false UNION ALL " + rows + ") TO '" + file.string() + "' (FORMAT parquet)");
}

// Each fragment is one checkpoint row with a single action set, to be joined with UNION ALL.
const char* kAddA = "SELECT {'path': 'a.parquet', 'size': 1, 'deletionVector': NULL}, NULL, NULL";
const char* kAddB = "SELECT {'path': 'b.parquet', 'size': 1, 'deletionVector': NULL}, NULL, NULL";
const char* kRemoveX = "SELECT NULL, {'path': 'x.parquet'}, NULL";
const char* kSchema2 = "SELECT NULL, NULL, {'schemaString': 's2'}";

TEST_F(DeltaLogTest, StartsFromTheNewestCheckpointWhenEarlyCommitsAreGone) {
    // Commits 0 to 2 do not exist, so a replay has to start from a checkpoint and apply only the
    // commits after it.
    commit(3, "{\"add\":{\"path\":\"c.parquet\"}}\n{\"remove\":{\"path\":\"a.parquet\"}}");
    commit(4, R"({"add":{"path":"d.parquet"}})");
    write_checkpoint(dir_ / "_delta_log" / "00000000000000000002.checkpoint.parquet",
                     std::string(kAddA) + " UNION ALL " + kAddB + " UNION ALL " + kRemoveX + " UNION ALL " + kSchema2);
    // An older checkpoint is passed over for the newer one.
    write_checkpoint(dir_ / "_delta_log" / "00000000000000000001.checkpoint.parquet", kAddA);

    EXPECT_EQ(latest_delta_version(dir_.path()), 4);
    // Version 2 has no JSON commit and comes from the checkpoint alone. Its remove row for
    // x.parquet is a leftover record of a removal and adds no live file.
    const DeltaReplayState v2 = replay_delta_to_version(dir_.path(), 2);
    EXPECT_EQ(v2.live_files, (std::set<std::string>{"a.parquet", "b.parquet"}));
    EXPECT_EQ(v2.schema_string, "s2");
    // Starts with {a, b} from checkpoint 2; commit 3 adds c and removes a, and commit 4 adds d.
    EXPECT_EQ(replay_delta_to_version(dir_.path(), 4).live_files,
              (std::set<std::string>{"b.parquet", "c.parquet", "d.parquet"}));
    // The start is the newest checkpoint at or before the target, so version 1 uses the older one
    // and ignores checkpoint 2.
    EXPECT_EQ(replay_delta_to_version(dir_.path(), 1).live_files, (std::set<std::string>{"a.parquet"}));
    // Known versions are those of checkpoints (1, 2) and commits (3, 4) together.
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
    // With both parts present, the rows of the two files are merged into one starting state before
    // commit 3 is applied.
    EXPECT_EQ(replay_delta_to_version(dir_.path(), 3).live_files,
              (std::set<std::string>{"a.parquet", "b.parquet", "c.parquet"}));

    testing::ScratchDir dv;
    std::filesystem::create_directories(dv / "_delta_log");
    write_checkpoint(dv / "_delta_log" / "00000000000000000000.checkpoint.parquet",
                     "SELECT {'path': 'a.parquet', 'size': 1, 'deletionVector': {'storageType': 'u'}}, NULL, NULL");
    // The rule for JSON commits holds for checkpoint rows too: a deletion vector refuses the
    // replay.
    EXPECT_NE(error_of([&] { replay_delta_to_version(dv.path(), 0); }).find("deletion vector"), std::string::npos);

    testing::ScratchDir broken;
    std::filesystem::create_directories(broken / "_delta_log");
    // This one file name is overwritten twice below, so each replay of `broken` sees only the
    // content written last.
    std::ofstream(broken / "_delta_log" / "00000000000000000000.checkpoint.parquet") << "not parquet";
    EXPECT_EQ(error_of([&] { replay_delta_to_version(broken.path(), 0); })
                  .rfind("delta checkpoint 00000000000000000000.checkpoint.parquet: ", 0),
              0u);
    // A few hundred bytes that claim 100,000 rows are refused before every row is read into memory.
    write_checkpoint(broken / "_delta_log" / "00000000000000000000.checkpoint.parquet",
                     "SELECT {'path': 'a.parquet', 'size': 1, 'deletionVector': NULL}, NULL, NULL FROM range(100000)");
    const std::string repeated = error_of([&] { replay_delta_to_version(broken.path(), 0); });
    // The match ends at "rows in", which leaves the rest of the message open.
    EXPECT_NE(repeated.find("delta checkpoint 00000000000000000000.checkpoint.parquet: it declares 100000 rows in "),
              std::string::npos)
        << repeated;
    // A footer nesting deeper than the engine can follow is refused before the engine reads it.
    std::ofstream(broken / "_delta_log" / "00000000000000000000.checkpoint.parquet", std::ios::binary)
        << testing::parquet_by_hand::nested_parquet(10000);
    // The nested file reports one level more than the 10000 asked for, far over the 128 allowed.
    // The error names the checkpoint twice, once from the replay and once from the Parquet check.
    EXPECT_EQ(error_of([&] { replay_delta_to_version(broken.path(), 0); }),
              "delta checkpoint 00000000000000000000.checkpoint.parquet: Parquet file "
              "00000000000000000000.checkpoint.parquet: its schema nests 10001 levels deep (at most 128)");
}

// At version 0 a checkpoint is a complete log by itself: no commits are needed to replay it.
const std::string kCheckpoint = "00000000000000000000.checkpoint.parquet";

// What the replay of a one-part checkpoint gives: its live files' count, or its error.
std::string replay_outcome(const std::function<DeltaReplayState()>& replay) {
    try {
        return "live files: " + std::to_string(replay().live_files.size());
    } catch (const storage::LakehouseIoError& e) {
        return "kind " + std::to_string(static_cast<int>(e.kind())) + ": " + e.message();
    } catch (const std::exception& e) {
        return e.what();
    }
}

// The replay of the checkpoint file a memory-bounded child is given ("local:{file}" or
// "bucket:{file}"), from a table on the local disk or from a bucket of its own.
TEST(DeltaInAChild, ReplaysItsCheckpoint) {
    const auto input = testing::bounded_child_input();
    // In an ordinary run of the suite there is no input and the test skips itself.
    if (!input) GTEST_SKIP() << "run in a child process by the tests of checkpoints that decode to gigabytes";
    // Only the first colon separates the road from the file, so a path that contains colons still
    // arrives whole.
    const std::string road = input->substr(0, input->find(':'));
    const std::string bytes = testing::read_file(input->substr(road.size() + 1));
    if (road == "bucket") {
        fakes::S3Fake fake("bkt", "AKID", "secret");
        const auto store = storage::build_s3_object_store({"bkt", "us-east-1", "AKID", "secret", fake.endpoint()});
        fake.put("t/_delta_log/" + kCheckpoint, bytes);
        // The listing is built from the one known name, so the replay is given its checkpoint
        // without the log being listed first.
        return testing::answer_bounded_child(replay_outcome([&] {
            return replay_delta_to_version_cloud(*store, "t/_delta_log", classify_delta_log({kCheckpoint}), 0);
        }));
    }
    testing::ScratchDir table;
    std::filesystem::create_directories(table / "_delta_log");
    std::ofstream(table / "_delta_log" / kCheckpoint, std::ios::binary) << bytes;
    testing::answer_bounded_child(replay_outcome([&] { return replay_delta_to_version(table.path(), 0); }));
}

TEST(DeltaCheckpoints, ThatDecodeToGigabytesAreRefusedWithinAMemoryLimitOnBothRoads) {
    testing::ScratchDir dir;
    // A real checkpoint's shape: 100,000 files, each its own path, read in many chunks.
    write_checkpoint(dir / "real.parquet", "SELECT {'path': 'part-' || md5(i::VARCHAR) || '.parquet', 'size': i, "
                                           "'deletionVector': NULL}, NULL, NULL FROM range(100000) t(i)");
    using testing::parquet_by_hand::repeated_text_parquet;
    // 300 adds naming one dictionary entry: 10 KB on disk, gigabytes once every row is text. The
    // Parquet check refuses them before any row is read; one path that long is refused as an action.
    std::ofstream(dir / "long_path.parquet", std::ios::binary) << repeated_text_parquet("add", "path", std::string(10'000'000, 'a'), 300);
    // At 8,000,000 bytes a path stays below the 8,388,608 allowed for one action, so only the
    // check on the total can refuse this file: 300 rows make 2.4 GB.
    std::ofstream(dir / "many_paths.parquet", std::ios::binary) << repeated_text_parquet("add", "path", std::string(8'000'000, 'a'), 300);
    // The opposite case: one row of 10,000,000 bytes is far below the 268,435,456 allowed for a
    // file's pages, so it passes that check and is refused as a single action.
    std::ofstream(dir / "one_long_path.parquet", std::ios::binary) << repeated_text_parquet("add", "path", std::string(10'000'000, 'a'), 1);
    const std::string too_long = "an action holds more than 8388608 bytes of paths and schema, far more than a real one";
    // The bound is 100 times the file's size but never below 268,435,456. A file of about 10 KB
    // would get only about 1 MB from the factor, so the floor applies.
    const std::string too_much = "Parquet file " + kCheckpoint + ": its pages decode to more than 268435456 bytes (100 times "
                                 "the file's size, at least 268435456), the most in column add.path of row group 1";
    // Expected only from the bucket road, where the error is a LakehouseIoError with a kind. The
    // local road gives the bare message.
    const std::string parse = "kind " + std::to_string(static_cast<int>(storage::LakehouseIoError::Kind::Parse)) + ": ";
    struct Case {
        std::string input;
        std::string outcome;
    };
    // Each file goes down both roads, and the refusal must read the same apart from the kind
    // prefix.
    const Case cases[] = {
        {"local:" + (dir / "one_long_path.parquet").string(), "delta checkpoint " + kCheckpoint + ": " + too_long},
        {"bucket:" + (dir / "one_long_path.parquet").string(), parse + "delta checkpoint " + kCheckpoint + ": " + too_long},
        {"local:" + (dir / "long_path.parquet").string(), "delta checkpoint " + kCheckpoint + ": " + too_much},
        {"bucket:" + (dir / "long_path.parquet").string(), parse + "delta checkpoint " + kCheckpoint + ": " + too_much},
        {"local:" + (dir / "many_paths.parquet").string(), "delta checkpoint " + kCheckpoint + ": " + too_much},
        {"bucket:" + (dir / "many_paths.parquet").string(), parse + "delta checkpoint " + kCheckpoint + ": " + too_much},
    };
    // The ordinary checkpoint goes in next to the file under test, along with 2 GiB. Decoded in
    // full, the 300 rows would need 2.4 or 3 GB and not fit, so the expected refusal has to come
    // before that.
    for (const Case& c : cases)
        EXPECT_EQ(testing::run_with_headroom("DeltaInAChild.ReplaysItsCheckpoint", "local:" + (dir / "real.parquet").string(),
                                             c.input, uint64_t{2} << 30),
                  c.outcome)
            << c.input;
    // The bounds must still let a real checkpoint through: its 100,000 paths of 45 bytes come to
    // 4.5 MB.
    for (const char* road : {"local:", "bucket:"})
        EXPECT_EQ(testing::run_bounded_child("DeltaInAChild.ReplaysItsCheckpoint", road + (dir / "real.parquet").string()).answer,
                  "live files: 100000")
            << road;
}

// A local commit of 1,800,000 actions (64 MB) that remove files the table never had, then adds one,
// replayed and listed in a child whose address space is bounded. The commit was read whole, copied,
// and a tree of all its actions built before any was applied: 600 MB.
TEST(DeltaInAChild, ReadsALargeLocalCommit) {
    const auto input = testing::bounded_child_input();
    if (!input) GTEST_SKIP() << "runs in the child of DeltaCommits.ALargeLocalCommitIsReadALineAtATime";
    testing::ScratchDir table;
    std::filesystem::create_directories(table / "_delta_log");
    {
        // The enclosing block closes the stream, so the whole commit is written out before it is
        // read.
        std::ofstream commit(table / "_delta_log" / "00000000000000000000.json", std::ios::binary);
        commit << R"({"commitInfo":{"timestamp":7}})" << '\n';
        // A line is 36 bytes with its CRLF, so 1,800,000 of them make about 65 MB.
        const std::string remove = "{\"remove\":{\"path\":\"gone.parquet\"}}\r\n";
        for (int i = 0, lines = *input == "large" ? 1'800'000 : 1000; i < lines; ++i) commit << remove;
        // If a reader dropped an unterminated last line, the answer would be 0 live files instead
        // of 1.
        commit << R"({"add":{"path":"kept.parquet"}})";  // the last line, without a line break
    }
    // The listing reads the same big commit for its timestamp, so it has to stay within the
    // child's memory as well.
    const std::vector<OpenTableSnapshot> snapshots = list_delta_snapshots(table.path());
    // at(0) throws if the listing is empty, and -1 would show that the timestamp of 7 was not
    // found.
    testing::answer_bounded_child(replay_outcome([&] { return replay_delta_to_version(table.path(), 0); }) +
                                  ", committed at " + std::to_string(snapshots.at(0).committed_at_ms.value_or(-1)));
}

TEST(DeltaCommits, ALargeLocalCommitIsReadALineAtATime) {
    // Small and large inputs lead to the same answer, and 128 MiB is far less than the 600 MB it
    // takes to hold the whole commit as a tree.
    EXPECT_EQ(testing::run_with_headroom("DeltaInAChild.ReadsALargeLocalCommit", "small", "large", 128ull << 20),
              "live files: 1, committed at 7");
}

// A log of thousands of commits replays; one a writer kept adding to stops at the bound it reaches,
// counted over the whole call (a diff's two replays together), never one commit at a time.
TEST_F(DeltaLogTest, AReplayIsBoundedAsAWholeByTimeFilesAndBytes) {
    // Commit v adds only f{v}.parquet, so a replay to version v reads v + 1 files and ends with v
    // + 1 live ones.
    for (int v = 0; v < 3000; ++v) commit(v, R"({"add":{"path":"f)" + std::to_string(v) + R"(.parquet"}})");
    EXPECT_EQ(replay_delta_to_version(dir_.path(), 2999).live_files.size(), 3000u);
    EXPECT_EQ(list_delta_snapshots(dir_.path()).size(), 3000u);

    // Takes files before bytes, while FollowLimits is filled with the deadline first, then bytes,
    // then files. The default of a minute keeps time from deciding the cases about files and
    // bytes.
    const auto with = [](uint64_t files, uint64_t bytes, std::chrono::milliseconds deadline = std::chrono::minutes(1)) {
        return FollowLimits{deadline, bytes, files};
    };
    // Switches a bound off in practice, so that each case can run into only the one it is about.
    const uint64_t any = std::numeric_limits<uint64_t>::max();
    struct Case {
        const char* name;
        FollowLimits limits;
        std::function<void(const FollowLimits&)> call;
        std::string stopped_at;  // "" when the call goes through
    };
    const auto replay_to = [&](int64_t v) {
        // v is captured by value because the returned function outlives this call; a reference to
        // the parameter would dangle.
        return [&, v](const FollowLimits& limits) { replay_delta_to_version(dir_.path(), v, limits); };
    };
    // The replays read 11 files (0 to 10) and 16 files (0 to 15). Each fits in 20 but the sum of
    // 27 does not, so both have to draw on one budget.
    const auto diff = [&](const FollowLimits& limits) { diff_delta_snapshots(dir_.path(), "10", "15", limits); };
    // The first case needs exactly its limit of 16 files, versions 0 to 15, and goes through: only
    // needing more than the bound stops a call.
    const Case cases[] = {
        {"a replay within its files", with(16, any), replay_to(15), ""},
        {"a replay past its files", with(20, any), replay_to(2999), "20 files"},
        {"a snapshot listing past its files", with(20, any),
         [&](const FollowLimits& limits) { list_delta_snapshots(dir_.path(), limits); }, "20 files"},
        {"a diff whose replays each fit but not together", with(20, any), diff, "20 files"},
        {"a replay past its bytes", with(any, 1000), replay_to(2999), "1000 bytes of answers"},
        {"a replay past its deadline", with(any, any, std::chrono::milliseconds(1)), replay_to(2999), "1 ms"},
    };
    const std::string log = "delta log " + (dir_.path() / "_delta_log").string();
    for (const Case& c : cases) {
        const std::string expected =
            c.stopped_at.empty() ? "(no error)" : log + " was stopped at " + c.stopped_at + ": the peer still had more to hand out";
        // error_of answers "(no error)" when the call does not throw, so successes and failures
        // share one comparison.
        EXPECT_EQ(error_of([&] { c.call(c.limits); }), expected) << c.name;
    }
}

TEST(DeltaReplayStates, HoldNoMoreFilesOrPathBytesThanTheirBounds) {
    DeltaReplayState state;
    state.max_files = 2;
    state.max_path_bytes = 10;
    // Nine bytes here and one for "b" bring the state exactly to both bounds, two files and ten
    // bytes, which is still allowed.
    apply_delta_add(state, "a.parquet", false);
    apply_delta_add(state, "b", false);
    apply_delta_add(state, "a.parquet", false);  // already live: nothing more held
    EXPECT_EQ(error_of([&] { apply_delta_add(state, "c", false); }), "the delta version holds more than 2 live data files");
    // Removing a file gives back its slot and its path bytes, leaving one file and nine bytes.
    apply_delta_remove(state, "b");
    // There is room for a second file now, but 9 + 2 = 11 bytes is too many; "c" fits below with
    // 10.
    EXPECT_EQ(error_of([&] { apply_delta_add(state, "cc", false); }),
              "the delta version names more than 10 bytes of live data file paths");
    apply_delta_add(state, "c", false);
    EXPECT_EQ(state.live_files, (std::set<std::string>{"a.parquet", "c"}));
    // 9 + 1: the refused adds have left nothing behind in the count.
    EXPECT_EQ(state.path_bytes, 10u);
}

TEST(DeltaLogListing, SortsFileNamesIntoCommitsAndCheckpoints) {
    const DeltaLogListing listing = classify_delta_log(
        {"00000000000000000001.json", "+7.json", "-1.json", "abc.json", ".json", "1.json", "99999999999999999999.json",
         "00000000000000000005.checkpoint.parquet", "00000000000000000006.checkpoint.abc-uuid.parquet",
         "00000000000000000001.crc", "_last_checkpoint", "00000000000000000002.checkpoint.0000000001.0000000001.parquet"});
    // Signs are accepted, so +7 and -1 count, and version 1 appears twice, from its padded name
    // and from 1.json. The 20 nines do not fit in an int64_t and are dropped, like the names
    // without a number.
    EXPECT_EQ(listing.commits, (std::vector<int64_t>{-1, 1, 1, 7}));
    // Versions 5 and 2 are the checkpoints. The name with a uuid is not taken as one, which is why
    // 6 is also absent from the known versions.
    EXPECT_EQ(listing.checkpoints.size(), 2u);
    // Commits and checkpoints are merged in ascending order, with the double 1 reduced to one
    // entry.
    EXPECT_EQ(known_versions(listing), (std::vector<int64_t>{-1, 1, 2, 5, 7}));
    EXPECT_EQ(commit_file_name(7), "00000000000000000007.json");
    EXPECT_EQ(parse_delta_version("+5"), 5);
    EXPECT_EQ(parse_delta_version(" 5"), std::nullopt);
    EXPECT_EQ(parse_delta_version("++5"), std::nullopt);
}

TEST(DeltaPaths, StayUnderTheTableRoot) {
    // Leading slashes are dropped first: appending an absolute path with the filesystem operator /
    // would replace the root /t.
    EXPECT_EQ(resolve_table_path("/t", "//part/a.parquet"), std::filesystem::path("/t/part/a.parquet"));
    EXPECT_THROW(resolve_table_path("/t", "../../x.parquet"), InvalidInput);
    // The first .. cancels a, and the second would climb out of /t.
    EXPECT_THROW(resolve_table_path("/t", "/a/../../x"), InvalidInput);
    // Decoding turns %20 into a space and %3A into a colon, which gives the names the files have
    // on disk.
    EXPECT_EQ(resolve_table_path("/t", "d=2024-01-01%2000%3A00/a%20b.parquet"),
              std::filesystem::path("/t/d=2024-01-01 00:00/a b.parquet"));
    // A percent sign that is not followed by two hex digits stays as it is instead of failing.
    EXPECT_EQ(resolve_table_path("/t", "100%.parquet"), std::filesystem::path("/t/100%.parquet"));
    // The check has to see the decoded path: %2E is a dot in either case of the letter, so these
    // segments are .. in disguise.
    EXPECT_THROW(resolve_table_path("/t", "%2E%2E/%2e%2e/x.parquet"), InvalidInput);
    // %2F decodes to a slash, which makes this a/../x. That would still end up under /t, yet it is
    // refused as well.
    EXPECT_THROW(resolve_table_path("/t", "a/..%2Fx"), InvalidInput);
    // A decoded NUL would cut the path short in system calls that take C strings, so another file
    // than the one named could be opened.
    EXPECT_THROW(resolve_table_path("/t", "a%00b"), InvalidInput);
}

}  // namespace
}  // namespace varnoth::lakehouse
