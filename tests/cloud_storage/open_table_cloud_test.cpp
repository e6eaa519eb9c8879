/*
 * Runs Delta, Iceberg and Parquet reads against a fake S3 server, so the requests, listings and
 * byte counts are exercised as they are with a bucket. A test puts objects into the fake, calls a
 * function with the store handle, and compares the result or the kind and text of the error.
 * Listings come first in the Delta path: replay takes the listing it is given and fetches the
 * commits that lead to its target. Several tests switch the fake to misleading sizes, endless
 * listings or slow answers, to show that limits hold on what really arrives and on time spent.
 */
#include "common/error.hpp"
#include "fakes/s3_fake.hpp"
#include "iceberg_fixtures.hpp"
#include "query_engine/lakehouse/open_table_cloud.hpp"
#include "query_engine/lakehouse/parquet_object.hpp"
#include "query_engine/storage/object_location.hpp"
#include "query_engine/storage/s3_store.hpp"
#include "support/error_of.hpp"

#include <gtest/gtest.h>

namespace varnoth::lakehouse {
namespace {

using storage::LakehouseIoError;
using Kind = storage::LakehouseIoError::Kind;

using testing::error_of;

// The kind and text of a LakehouseIoError, or "(other)".
std::pair<Kind, std::string> io_error_of(const std::function<void()>& call) {
    // The two fallbacks return Kind::NotFound, which no test here expects, so a call that succeeds
    // or throws another type also fails a check on the kind alone. The text then tells which of
    // the two happened.
    try {
        call();
    } catch (const LakehouseIoError& e) {
        // message() is the text without the kind's prefix, because the kind is returned beside it.
        return {e.kind(), e.message()};
    } catch (const std::exception& e) {
        return {Kind::NotFound, std::string("(other) ") + e.what()};
    }
    return {Kind::NotFound, "(no error)"};
}

class OpenTableCloudTest : public ::testing::Test {
protected:
    // The fake and the store get the same bucket, region and keys. The endpoint comes from the
    // fake, so the fake has to exist before the store is built.
    OpenTableCloudTest() : fake_("bkt", "AKID", "secret", "us-east-1") {
        store_ = storage::build_s3_object_store({"bkt", "us-east-1", "AKID", "secret", fake_.endpoint()});
    }
    // Stores one commit under the name the reader will compute for that version: 20 digits,
    // zero-padded, so version 3 is 00000000000000000003.json.
    void commit(const std::string& log, int version, const std::string& lines) {
        fake_.put(log + "/" + commit_file_name(version), lines);
    }

    // Declared before store_, so it is destroyed after it and the fixture's handle never outlives
    // its server.
    fakes::S3Fake fake_;
    storage::ObjectStoreHandle store_;
};

// The cap is inclusive: 10 bytes pass a cap of 10 and fail a cap of 9. A wrong size header must
// not loosen it.
TEST_F(OpenTableCloudTest, ByteCapsHoldOnTheBytesActuallyRead) {
    fake_.put("exact", std::string(10, 'x'));
    EXPECT_EQ(fetch_bytes_limited(*store_, "exact", 10), std::string(10, 'x'));
    // The reported size is enough to refuse here, so the message can give the exact length.
    EXPECT_EQ(error_of([&] { fetch_bytes_limited(*store_, "exact", 9); }), "object exact too large (10 bytes); max 9");

    // The size header claims less than the body holds: the read still stops past the cap.
    fake_.report_size("exact", 3);
    EXPECT_EQ(fetch_bytes_limited(*store_, "exact", 10).size(), 10u);
    // The header says 3, which passes the cap, so the overrun shows only while reading. The true
    // length is then unknown, hence "more than 9 bytes".
    EXPECT_EQ(error_of([&] { fetch_bytes_limited(*store_, "exact", 9); }), "object exact too large (more than 9 bytes); max 9");
    fake_.set_ignore_range(true);  // a store that answers ranged reads with the whole body
    EXPECT_EQ(error_of([&] { fetch_bytes_limited(*store_, "exact", 9); }), "object exact too large (more than 9 bytes); max 9");
    EXPECT_EQ(fetch_bytes_limited(*store_, "exact", 10).size(), 10u);

    // The size is asked for before the body, so a missing object fails at that step.
    EXPECT_EQ(error_of([&] { fetch_bytes_limited(*store_, "missing", 10); }), "head missing");
}

// Listing versions only looks at names; listing snapshots then opens the commit of each version
// found. The tests below go through both steps and the ways each can fail.
TEST_F(OpenTableCloudTest, ListsDeltaVersionsAndSnapshots) {
    const std::string log = "tables/t/_delta_log";
    commit(log, 0, "{\"commitInfo\":{\"timestamp\":1000}}\r\n\n   \n{\"add\":{\"path\":\"a.parquet\"}}\n");
    commit(log, 1, R"({"commitInfo":{"timestamp":1.5,"readVersion":0}})");
    commit(log, 2, R"({"add":{"path":"b.parquet"}})");
    // The first four don't name a usable version: two have no json ending, one isn't a number, and
    // one exceeds the 64-bit maximum of 9223372036854775807. The one under old/ isn't directly in
    // the folder. The last two do parse, as 7 and -1.
    for (const char* other : {"00000000000000000001.crc", "_last_checkpoint", "abc.json", "99999999999999999999.json",
                              "old/00000000000000000009.json", "+7.json", "-1.json"})
        fake_.put(log + "/" + other, "{}");
    fake_.put("tables/t/_delta_logs/00000000000000000005.json", "{}");  // another folder

    // Versions are sorted as numbers, so -1 comes first. The sibling folder _delta_logs adds no 5,
    // so the listing prefix has to end at a slash.
    EXPECT_EQ(list_delta_version_files_cloud(*store_, log), (std::vector<int64_t>{-1, 0, 1, 2, 7}));

    // A table of its own, because the odd names in the first one make its snapshot listing fail.
    // The readVersion of 4 becomes the parent id, as a string.
    fake_.put("tables/u/_delta_log/" + commit_file_name(0), R"({"commitInfo":{"timestamp":5,"readVersion":4}})");
    const auto snapshots = list_delta_snapshots_uri(" S3://other-bucket/tables/u/ ", *store_);  // the handle's bucket is read
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0], (OpenTableSnapshot{"0", 5, "4"}));
    // A location with no log gives an empty list and not an error.
    EXPECT_TRUE(list_delta_snapshots_uri("s3://bkt/empty", *store_).empty());

    // +7.json lists version 7, whose canonical commit file is not there.
    const auto missing = io_error_of([&] { list_delta_snapshots_uri("s3://bkt/tables/t", *store_); });
    // Versions are opened in ascending order and -1 is the lowest. The reader builds the file name
    // from the number, which gives a padded name and not -1.json, so the lookup fails there and
    // ends the listing before 7 is reached.
    EXPECT_EQ(missing.first, Kind::ObjectStore);
    EXPECT_EQ(missing.second, "-1: head tables/t/_delta_log/-0000000000000000001.json");

    EXPECT_EQ(io_error_of([&] { list_delta_snapshots_uri("ftp://bkt/t", *store_); }).first, Kind::InvalidUri);

    fake_.put("tables/v/_delta_log/" + commit_file_name(0), "{}");
    // The body is two bytes, but the reported size is one above the cap of 4194304, and that alone
    // refuses the commit. The leading "0: " is the version.
    fake_.report_size("tables/v/_delta_log/" + commit_file_name(0), kDeltaListingCommitCap + 1);
    EXPECT_EQ(io_error_of([&] { list_delta_snapshots_uri("s3://bkt/tables/v", *store_); }).second,
              "0: object tables/v/_delta_log/00000000000000000000.json too large (4194305 bytes); max 4194304");
    // The first line is valid and the second isn't, so one bad line fails the whole listing.
    fake_.put("tables/w/_delta_log/" + commit_file_name(0), "{\"a\":1}\n{oops");
    const auto bad_json = io_error_of([&] { list_delta_snapshots_uri("s3://bkt/tables/w", *store_); });
    EXPECT_EQ(bad_json.first, Kind::Parse);
    EXPECT_EQ(bad_json.second.rfind("delta json 0: ", 0), 0u) << bad_json.second;
    // A byte that can't occur in UTF-8 is reported as a parse error too, not as a store error.
    fake_.put("tables/w/_delta_log/" + commit_file_name(0), "\xff");
    EXPECT_EQ(io_error_of([&] { list_delta_snapshots_uri("s3://bkt/tables/w", *store_); }).first, Kind::Parse);
}

TEST_F(OpenTableCloudTest, ADeltaLogListingBoundsTheFilesItKeepsNotTheOnesItPassesBy) {
    const std::string log = "t/_delta_log";
    // Three commits with 30 checksums each make 93 objects, of which 3 are kept.
    for (int v = 0; v < 3; ++v) {
        commit(log, v, R"({"add":{"path":"a.parquet"}})");
        for (int i = 0; i < 30; ++i) fake_.put(log + "/." + commit_file_name(v) + "." + std::to_string(i) + ".crc", "{}");
    }
    // Small pages spread the 93 objects over 14 answers, so the count has to be carried from page
    // to page.
    fake_.set_page_size(7);
    storage::StoreTransport transport;
    // 40 lies between the 3 files kept and the 93 seen, so the listing succeeds only if the
    // passed-over files aren't counted.
    transport.listing.max_items = 40;
    const auto bounded = storage::build_s3_object_store({"bkt", "us-east-1", "AKID", "secret", fake_.endpoint()}, transport);
    // 93 objects, 3 of them commits: the checksums beside them are not counted.
    EXPECT_EQ(list_delta_log_cloud(*bounded, log).commits, (std::vector<int64_t>{0, 1, 2}));

    // Listings without end: of commits, stopped at the bound; of checksums only, at the deadline.
    const std::string commits_only = "e/_delta_log";
    for (int v = 0; v < 3; ++v) commit(commits_only, v, R"({"add":{"path":"a.parquet"}})");
    fake_.set_endless_listing(true);
    // The first store was built without this deadline, so a second one is built from the changed
    // settings. Both limits now apply, and the one reached first names itself in the error.
    transport.listing.deadline = std::chrono::milliseconds(300);
    const auto endless = storage::build_s3_object_store({"bkt", "us-east-1", "AKID", "secret", fake_.endpoint()}, transport);
    const std::string more = ": the peer still had more to hand out";
    // The first element spells out its pair type because a list of bare braces would give the loop
    // nothing to deduce from.
    for (const auto& [folder, error] : {std::pair<std::string, std::string>{commits_only, "40 objects"}, {log, "300 ms"}}) {
        const auto stopped = io_error_of([&] { list_delta_log_cloud(*endless, folder); });
        EXPECT_EQ(stopped.first, Kind::ObjectStore);
        EXPECT_EQ(stopped.second, "S3 listing of bucket bkt was stopped at " + error + more);
    }
}

TEST_F(OpenTableCloudTest, ReplaysStopAtTheTargetAndRefuseGaps) {
    const std::string log = "t/_delta_log";
    commit(log, 0, R"({"add":{"path":"a.parquet"}})");
    commit(log, 1, "{\"remove\":{\"path\":\"a.parquet\"}}\n{\"add\":{\"path\":\"b.parquet\"}}");
    // Not valid JSON, so a replay to version 1 succeeds only if it stops before this commit.
    commit(log, 2, "{never read");
    const DeltaLogListing listing = list_delta_log_cloud(*store_, log);
    // Version 0 adds a, version 1 removes it and adds b, which leaves b alone.
    EXPECT_EQ(replay_delta_to_version_cloud(*store_, log, listing, 1).live_files, (std::set<std::string>{"b.parquet"}));
    const auto bad = io_error_of([&] { replay_delta_to_version_cloud(*store_, log, listing, 2); });
    EXPECT_EQ(bad.first, Kind::Parse);
    EXPECT_EQ(bad.second.rfind("delta 2: ", 0), 0u) << bad.second;
    // The target must be in the listing; the message names the versions that are, which helps when
    // a log was trimmed.
    EXPECT_EQ(io_error_of([&] { replay_delta_to_version_cloud(*store_, log, listing, 5); }).second,
              "unknown delta version 5; known=[0, 1, 2]");
    // An empty listing gives the same error with an empty list of versions, so replay doesn't list
    // the folder again by itself.
    EXPECT_EQ(io_error_of([&] { replay_delta_to_version_cloud(*store_, "none/_delta_log", {}, 0); }).second,
              "unknown delta version 0; known=[]");

    // Early commits cleaned up after a checkpoint: the checkpoint is downloaded and read.
    const std::string cp_log = "cp/_delta_log";
    // A checkpoint at version 2 with a and b live. The NULL in the remove column is cast to a
    // struct so that the file has a column of the right type although no row fills it.
    fake_.put(cp_log + "/00000000000000000002.checkpoint.parquet",
              testing::parquet_bytes("SELECT {'path': 'a.parquet', 'size': 1} AS \"add\", NULL::STRUCT(path VARCHAR) AS "
                                     "\"remove\" UNION ALL SELECT {'path': 'b.parquet', 'size': 1}, NULL"));
    commit(cp_log, 3, R"({"remove":{"path":"a.parquet"}})");
    commit(cp_log, 5, R"({"add":{"path":"e.parquet"}})");
    const DeltaLogListing cp = list_delta_log_cloud(*store_, cp_log);
    // The replay starts from {a, b} in the checkpoint and applies version 3, which removes a.
    // Versions 0 to 2 are absent but not a gap, since the checkpoint covers them.
    EXPECT_EQ(replay_delta_to_version_cloud(*store_, cp_log, cp, 3).live_files, (std::set<std::string>{"b.parquet"}));
    // Version 4 doesn't exist. Skipping it would give a file set that never was, so the replay
    // stops and names it.
    EXPECT_EQ(io_error_of([&] { replay_delta_to_version_cloud(*store_, cp_log, cp, 5); }).second,
              "delta log is missing version 4");
    commit(cp_log, 9, "{}");
    // The listing is made by hand from commit 9 alone. The checkpoint is still in the bucket, but
    // replay goes by the listing it is given, so it finds nothing to start from.
    const auto no_start = io_error_of([&] {
        replay_delta_to_version_cloud(*store_, "cp/_delta_log", classify_delta_log({commit_file_name(9)}), 9);
    });
    EXPECT_NE(no_start.second.find("starts at version 9 and has no checkpoint"), std::string::npos) << no_start.second;
}

// The bucket road follows the log under the same bounds as the local one: a replay or a snapshot
// listing of a log a writer kept adding to stops at the first it reaches, with its own text.
TEST_F(OpenTableCloudTest, AReplayFromTheBucketIsBoundedAsAWhole) {
    const std::string log = "t/_delta_log";
    // Each commit adds a file of its own, f0 to f199, so the number of live files shows how many
    // commits were applied.
    for (int v = 0; v < 200; ++v) commit(log, v, R"({"add":{"path":"f)" + std::to_string(v) + R"(.parquet"}})");
    const DeltaLogListing listing = list_delta_log_cloud(*store_, log);
    // Without explicit limits the whole log goes through, which proves that the stops below come
    // from the limits and not from the log.
    EXPECT_EQ(replay_delta_to_version_cloud(*store_, log, listing, 199).live_files.size(), 200u);

    // The largest value switches a limit off in practice, so each case can reach only the one it
    // is about.
    const uint64_t any = std::numeric_limits<uint64_t>::max();
    const auto replay = [&](const FollowLimits& limits) { replay_delta_to_version_cloud(*store_, log, listing, 199, limits); };
    const auto snapshots = [&](const FollowLimits& limits) { list_delta_snapshots_uri("s3://bkt/t", *store_, limits); };
    struct Case {
        const char* name;
        FollowLimits limits;
        std::function<void(const FollowLimits&)> call;
        std::string stopped_at;
    };
    // The limits are time, bytes and files, in that order. The commits are about 30 bytes each, so
    // 500 bytes are used up after roughly 17 of the 200. One millisecond can't cover 200 commits
    // fetched over HTTP.
    const Case cases[] = {
        {"a replay past its files", {std::chrono::minutes(1), any, 20}, replay, "20 files"},
        {"a snapshot listing past its files", {std::chrono::minutes(1), any, 20}, snapshots, "20 files"},
        {"a replay past its bytes", {std::chrono::minutes(1), 500, any}, replay, "500 bytes of answers"},
        {"a replay past its deadline", {std::chrono::milliseconds(1), any, any}, replay, "1 ms"},
    };
    for (const Case& c : cases) {
        const auto stopped = io_error_of([&] { c.call(c.limits); });
        EXPECT_EQ(stopped.first, Kind::ObjectStore) << c.name;
        // The text names the bucket and the log first and then the limit that was hit, so the
        // cases differ only in the middle.
        EXPECT_EQ(stopped.second,
                  "delta log bkt/t/_delta_log was stopped at " + c.stopped_at + ": the peer still had more to hand out")
            << c.name;
    }
}

// A store that answers slowly cannot carry a replay past its deadline: each read of it, and the
// listing it starts with, ends by that deadline, not by the store's own two-minute time-out.
TEST_F(OpenTableCloudTest, AReplayOnASlowStoreEndsByItsDeadline) {
    const std::string log = "t/_delta_log";
    for (int v = 0; v < 3; ++v) commit(log, v, R"({"add":{"path":"f.parquet"}})");
    // Taken before the fake is slowed down. The replay case therefore spends its time on commits,
    // while the snapshot listing case has to list the folder within its deadline.
    const DeltaLogListing listing = list_delta_log_cloud(*store_, log);
    // A complete one-snapshot Iceberg table, so the Iceberg cases would succeed if the store were
    // quick.
    fake_.put("i/metadata/m1.avro", testing::avro_bytes(testing::manifest_schema(),
                                                      Json::array({testing::manifest_entry(1, "s3://bkt/i/data/a.parquet")})));
    fake_.put("i/metadata/snap-1.avro", testing::avro_bytes(testing::manifest_list_schema(),
                                                          Json::array({testing::manifest_ref("s3://bkt/i/metadata/m1.avro")})));
    fake_.put("i/metadata/v1.metadata.json",
              R"({"snapshots":[{"snapshot-id":1,"manifest-list":"s3://bkt/i/metadata/snap-1.avro"}]})");
    const uint64_t any = std::numeric_limits<uint64_t>::max();
    // Time is the only limit that can be reached here.
    const FollowLimits limits{std::chrono::milliseconds(300), any, any};
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string stopped;
    };
    const std::string delta = "delta log bkt/t/_delta_log";
    // Each case gives the start of its error, which names what was being followed: a log, a pair
    // of snapshots or a metadata file.
    const Case cases[] = {
        {"a replay", [&] { replay_delta_to_version_cloud(*store_, log, listing, 2, limits); }, delta},
        {"a snapshot listing", [&] { list_delta_snapshots_uri("s3://bkt/t", *store_, limits); }, delta},
        {"an iceberg diff",
         [&] { diff_iceberg_snapshots_uri("s3://bkt/i/metadata/v1.metadata.json", *store_, "1", "1", limits); },
         "iceberg snapshots 1 and 1"},
        {"an iceberg snapshot listing",
         [&] { list_iceberg_snapshots_uri("s3://bkt/i/metadata/v1.metadata.json", *store_, limits); },
         "iceberg metadata bkt/i/metadata/v1.metadata.json"},
    };
    // The three times must keep their order: 300 ms allowed, 2000 ms as the test's own bound, 2500
    // ms for an answer. A call that waits for even one full answer overshoots the bound.
    fake_.set_stall(std::chrono::milliseconds(2500));
    for (const Case& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const auto stopped = io_error_of(c.call);
        // The error text alone would also fit a deadline checked after a slow read returned, so
        // the elapsed time is measured as well.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000)) << c.name;
        EXPECT_EQ(stopped.first, Kind::ObjectStore) << c.name;
        EXPECT_EQ(stopped.second, c.stopped + " was stopped at 300 ms: the peer still had more to hand out") << c.name;
    }
    fake_.set_stall(std::chrono::milliseconds(0));
}

// The bucket version of the local diff: locations are full addresses that must resolve into the
// store's own bucket, and data file paths come back exactly as the manifests give them.
TEST_F(OpenTableCloudTest, ReadsIcebergSnapshotsAndDiffsFromTheBucket) {
    const auto put_avro = [&](const std::string& key, const Json& schema, const Json& records) {
        fake_.put(key, testing::avro_bytes(schema, records));
    };
    put_avro("t/metadata/m1.avro", testing::manifest_schema(),
             Json::array({testing::manifest_entry(1, "s3://bkt/t/data/a.parquet"),
                          testing::manifest_entry(1, "s3://bkt/t/data/b.parquet")}));
    // One manifest carries all three states: a deleted, b kept, c added. Snapshot 2 therefore
    // holds b and c.
    put_avro("t/metadata/m2.avro", testing::manifest_schema(),
             Json::array({testing::manifest_entry(2, "s3://bkt/t/data/a.parquet"),
                          testing::manifest_entry(0, "s3://bkt/t/data/b.parquet"),
                          testing::manifest_entry(1, "s3://bkt/t/data/c.parquet")}));
    put_avro("t/metadata/snap-1.avro", testing::manifest_list_schema(), Json::array({testing::manifest_ref("s3://bkt/t/metadata/m1.avro")}));
    put_avro("t/metadata/snap-2.avro", testing::manifest_list_schema(), Json::array({testing::manifest_ref("s3://bkt/t/metadata/m2.avro")}));
    put_avro("t/metadata/snap-3.avro", testing::manifest_list_schema(), Json::array({testing::manifest_ref("s3://bkt/t/metadata/gone.avro")}));
    // Snapshot 3 leads to a manifest that isn't there and snapshot 4 into another bucket. Each
    // breaks at a different step, and only when it is used.
    fake_.put("t/metadata/v3.metadata.json", R"({"snapshots":[
        {"snapshot-id":1,"timestamp-ms":10,"manifest-list":"s3://bkt/t/metadata/snap-1.avro"},
        {"snapshot-id":2,"parent-snapshot-id":1,"manifest-list":"s3://bkt/t/metadata/snap-2.avro"},
        {"snapshot-id":3,"manifest-list":"s3://bkt/t/metadata/snap-3.avro"},
        {"snapshot-id":4,"manifest-list":"s3://elsewhere/t/snap.avro"}]})");
    const std::string uri = "s3://bkt/t/metadata/v3.metadata.json";

    const auto snapshots = list_iceberg_snapshots_uri(uri, *store_);
    // The two broken snapshots are listed too, so listing reads the metadata file and doesn't
    // follow the manifest lists.
    ASSERT_EQ(snapshots.size(), 4u);
    EXPECT_EQ(snapshots[1], (OpenTableSnapshot{"2", std::nullopt, "1"}));

    const SnapshotDiffSummary diff = diff_iceberg_snapshots_uri(uri, *store_, "1", "2");
    EXPECT_EQ(diff.added_files, (std::vector<std::string>{"s3://bkt/t/data/c.parquet"}));
    EXPECT_EQ(diff.removed_files, (std::vector<std::string>{"s3://bkt/t/data/a.parquet"}));

    const auto gone = io_error_of([&] { diff_iceberg_snapshots_uri(uri, *store_, "1", "3"); });
    EXPECT_EQ(gone.first, Kind::ObjectStore);
    // The error gives the reference as written in the manifest list, then the store's message with
    // the bare key.
    EXPECT_EQ(gone.second, "s3://bkt/t/metadata/gone.avro: head t/metadata/gone.avro");
    const auto other_bucket = io_error_of([&] { diff_iceberg_snapshots_uri(uri, *store_, "1", "4"); });
    // A reference to another bucket is an invalid address. Its key is not looked up in the store's
    // own bucket, where an unrelated object could have that name.
    EXPECT_EQ(other_bucket.first, Kind::InvalidUri);
    EXPECT_EQ(io_error_of([&] { diff_iceberg_snapshots_uri(uri, *store_, "1", "9"); }).second, "unknown to snapshot 9");

    // The address must name the metadata file itself. A table folder isn't searched for the newest
    // one; it is looked up as an object and isn't found.
    EXPECT_EQ(io_error_of([&] { list_iceberg_snapshots_uri("s3://bkt/t", *store_); }),
              std::make_pair(Kind::ObjectStore, std::string("head t")));
    fake_.put("t/metadata/bad.metadata.json", R"({"snapshots":[{"snapshot-id":"x"}]})");
    const auto bad = io_error_of([&] { list_iceberg_snapshots_uri("s3://bkt/t/metadata/bad.metadata.json", *store_); });
    EXPECT_EQ(bad.first, Kind::Parse);
    EXPECT_EQ(bad.second.rfind("parse iceberg metadata json: ", 0), 0u);
}

// Covers the row limit at its edges, the name and content checks, the byte cap and the address
// checks. The space in the key shows that the object is found under its raw name.
TEST_F(OpenTableCloudTest, ReadsTheFirstRowsOfAParquetObject) {
    fake_.put("t/data/part 1.parquet", testing::parquet_bytes("SELECT range AS n FROM range(5)"));
    fake_.put("t/data/part.csv", testing::parquet_bytes("SELECT 1 AS n"));
    fake_.put("t/data/junk.parquet", "not parquet");

    const QueryResult three = read_parquet_object_limited(store_, "s3", "bkt", "t/data/part 1.parquet", 3);
    EXPECT_EQ(three.columns, (std::vector<std::string>{"n"}));
    EXPECT_EQ(three.row_count, 3u);
    // A limit of 0 is raised to 1, so the result has a row even then. A limit above the file's
    // size just gives its five rows.
    EXPECT_EQ(read_parquet_object_limited(store_, "s3", "bkt", "t/data/part 1.parquet", 0).row_count, 1u);
    EXPECT_EQ(read_parquet_object_limited(store_, "s3", "bkt", "t/data/part 1.parquet", 250000).row_count, 5u);

    // Three different causes share one kind: no such object, valid Parquet under a csv name, and a
    // Parquet name on other content. The middle one shows that the ending is checked, not only the
    // bytes.
    for (const char* key : {"t/data/missing.parquet", "t/data/part.csv", "t/data/junk.parquet"})
        EXPECT_EQ(io_error_of([&] { read_parquet_object_limited(store_, "s3", "bkt", key, 10); }).first, Kind::ObjectStore)
            << key;
    // The last argument caps the bytes taken from the object, apart from the row limit. At 16
    // bytes the file is refused however few rows are wanted.
    const auto too_big = io_error_of([&] { read_parquet_object_limited(store_, "s3", "bkt", "t/data/part 1.parquet", 10, 16); });
    EXPECT_NE(too_big.second.find("too large"), std::string::npos) << too_big.second;
    EXPECT_EQ(io_error_of([&] { read_parquet_object_limited(store_, "ftp", "bkt", "t/data/part 1.parquet", 10); }).first,
              Kind::InvalidUri);
    // The dots are refused as an address and not resolved to the bucket's root.
    EXPECT_EQ(io_error_of([&] { read_parquet_object_limited(store_, "s3", "bkt", "t/..", 10); }).first, Kind::InvalidUri);
}

}  // namespace
}  // namespace varnoth::lakehouse
