// Snapshots of published assets through the dispatcher: local Delta tables on disk, Delta and
// Iceberg tables in the S3 fake reached through the default sink profile and its keychain secret,
// the coded cloud errors and the single retry after a transient failure.
#include "identity/connection_secrets.hpp"
#include "identity_fixture.hpp"
#include "lakehouse_catalogs/cloud_access.hpp"
#include "lakehouse_catalogs/snapshot_reads.hpp"
#include "query_engine/storage/s3_store.hpp"
#include "support/error_of.hpp"
#include "snapshot_fixtures.hpp"
#include "support/bounded_child.hpp"

#include <chrono>

namespace varnoth::testing {
namespace {

using lakehouse_catalogs::is_cloud_uri;
using lakehouse_catalogs::json_merge_objects;
using lakehouse_catalogs::map_lakehouse_error;

// The "id" column of a peek answer.
std::vector<int64_t> ids(const Json& peek) {
    // Reads by position, not by name: row[0] is the id because the peeked tables put that column
    // first. A first cell that is not a number makes get throw and fails the test.
    std::vector<int64_t> out;
    for (const Json& row : peek["rows"]) out.push_back(row[0].get<int64_t>());
    return out;
}

// The defaults are sent as explicit JSON nulls, not left out. A null snapshot reads the newest
// Delta version or the current Iceberg snapshot. The limit is Json rather than int so that null
// and 0 stay two different requests.
Json peek_args(const std::string& asset, const Json& snapshot = nullptr, const Json& limit = nullptr) {
    return {{"assetId", asset}, {"snapshotId", snapshot}, {"rowLimit", limit}};
}

// Both ids go out as given, padding included, which lets a test send " 0 " and see how the command
// treats it.
Json diff_args(const std::string& asset, const std::string& from, const std::string& to) {
    return {{"assetId", asset}, {"fromSnapshotId", from}, {"toSnapshotId", to}};
}

TEST(CloudAccess, ErrorCodesUriTestsAndTheOptionMerge) {
    // The lower-case kind before the first colon picks the code, and the rest is trimmed:
    // "not_found:  gone " gives "cloud_not_found: gone". An object_store text that speaks of a 403
    // becomes cloud_auth. A text without a known kind keeps its full wording behind the code, so
    // "Parse:" with a capital is not taken for "parse:".
    const std::pair<std::string, std::string> mapped[] = {
        {"parse:", "cloud_parse: "},
        {"not_found:  gone ", "cloud_not_found: gone"},
        {"object_store: get k: HTTP 403 AccessDenied: no", "cloud_auth: get k: HTTP 403 AccessDenied: no"},
        {"object_store: connection reset by peer", "cloud_object_store: connection reset by peer"},
        {"s3 build: invalid region x", "cloud_object_store: s3 build: invalid region x"},
        {"gcs build: credential file unreadable", "cloud_auth: gcs build: credential file unreadable"},
        {"Parse: capital kind is not a kind", "cloud_object_store: Parse: capital kind is not a kind"},
    };
    for (const auto& [display, coded] : mapped) EXPECT_EQ(map_lakehouse_error(display), coded) << display;
    // The words after the code decide, not the code itself: a cloud_auth error that mentions a
    // connection reset counts as transient, in whatever case it is written, while a 403 does not.
    EXPECT_TRUE(lakehouse_catalogs::is_transient_cloud_error("cloud_object_store: HTTP 503"));
    EXPECT_TRUE(lakehouse_catalogs::is_transient_cloud_error("cloud_auth: Connection Reset"));
    EXPECT_FALSE(lakehouse_catalogs::is_transient_cloud_error("cloud_auth: HTTP 403 AccessDenied"));
    // A stop at a bound is no failure of the moment: tried again, it would run the bound out twice.
    const std::string stop = "cloud_object_store: S3 listing of bucket b was stopped at 600 s: the peer still had more to hand out";
    EXPECT_FALSE(lakehouse_catalogs::is_transient_cloud_error(stop));
    // Counts the calls of the operation. A text judged transient would give 2 and a changed
    // message; here the first error comes back word for word after one call.
    int attempts = 0;
    EXPECT_EQ(error_of([&] { lakehouse_catalogs::retry_cloud_once("list", [&] { ++attempts; throw Error(stop); }); }), stop);
    EXPECT_EQ(attempts, 1);

    for (const char* cloud : {"  s3://b/k", "gs://b", "gcs://b/x", "s3://", "gs://", "gcs://"})
        EXPECT_TRUE(is_cloud_uri(cloud)) << cloud;
    for (const char* local : {"S3://b/k", "s3:/", "gcs:/b", "gs:", "file:///t", "/data/s3://b"})
        EXPECT_FALSE(is_cloud_uri(local)) << local;

    // The keychain's keys win in place; a new key goes last; a non-object overlay replaces all.
    Json base = Json::parse(R"({"lakehouse":{"s3":{"region":"eu-west-1","access_key_id":"OLD"}},"x":1})");
    json_merge_objects(base, Json::parse(R"({"lakehouse":{"s3":{"secret_access_key":"S","access_key_id":"NEW"}}})"));
    // Compares the dumped text so that key order counts as well: region stays first, access_key_id
    // changes from OLD to NEW where it stood, and secret_access_key is appended after it. The
    // untouched "x" shows that the merge goes down into objects instead of replacing them.
    EXPECT_EQ(base.dump(),
              R"({"lakehouse":{"s3":{"region":"eu-west-1","access_key_id":"NEW","secret_access_key":"S"}},"x":1})");
    json_merge_objects(base, Json("just text"));
    EXPECT_EQ(base, Json("just text"));
}

// Each test gets its own scratch folder, table and keychain, so a test may delete data files or
// rewrite the log without disturbing the others.
class LocalSnapshots : public ::testing::Test {
protected:
    LocalSnapshots() {
        write_tree(table(), delta_table_files());
        add_asset(rt.kb(), "orders", "  file://" + table().string() + " ");
    }
    std::filesystem::path table() const { return dir.path() / "delta" / "orders"; }

    ScratchDir dir;
    IdentityRuntime rt{std::make_shared<InMemoryKeychain>()};
};

TEST_F(LocalSnapshots, ListsPeeksAndDiffsADeltaTable) {
    // Versions are numbers in the log but strings in the answer. The parent is the version before,
    // and version 0 has null.
    EXPECT_EQ(rt.ok("list_open_table_snapshots_published_asset", {{"assetId", "orders"}}), Json::parse(R"([
        {"snapshot_id":"0","committed_at_ms":1000,"parent_snapshot_id":null},
        {"snapshot_id":"1","committed_at_ms":2000,"parent_snapshot_id":"0"},
        {"snapshot_id":"2","committed_at_ms":3000,"parent_snapshot_id":"1"}])"));

    // No snapshot and no limit are given, so this reads version 2: part-1.parquet with ids 4 and
    // 5, then part-2.parquet with 6 to 9. The limit of 3 further down therefore takes two rows
    // from the first file and one from the second.
    const Json latest = rt.ok("peek_open_table_published_asset", peek_args("orders"));
    EXPECT_EQ(latest["columns"], Json::parse(R"(["id","tag"])"));
    EXPECT_EQ(ids(latest), (std::vector<int64_t>{4, 5, 6, 7, 8, 9}));  // files in path order
    EXPECT_EQ(latest["row_count"], 6);
    EXPECT_EQ(ids(rt.ok("peek_open_table_published_asset", peek_args("orders", "0"))), (std::vector<int64_t>{1, 2, 3}));
    // A limit stops inside the second file; 0 still reads one row.
    EXPECT_EQ(ids(rt.ok("peek_open_table_published_asset", peek_args("orders", nullptr, 3))),
              (std::vector<int64_t>{4, 5, 6}));
    EXPECT_EQ(ids(rt.ok("peek_open_table_published_asset", peek_args("orders", nullptr, 0))), (std::vector<int64_t>{4}));
    // A limit far above the size of the table is accepted and gives the 6 rows there are.
    EXPECT_EQ(rt.ok("peek_open_table_published_asset", peek_args("orders", nullptr, 20000))["row_count"], 6);

    // The diff compares the file sets of the two versions: version 0 has part-0, version 2 has
    // part-1 and part-2. Padding around the ids is trimmed before they are read, and the answer
    // repeats the trimmed form. The peek is stricter and refuses "1 ".
    EXPECT_EQ(rt.ok("diff_open_table_snapshots_published_asset", diff_args("orders", " 0 ", "2\t")), Json::parse(R"(
        {"from_snapshot_id":"0","to_snapshot_id":"2","added_files":["part-1.parquet","part-2.parquet"],
         "removed_files":["part-0.parquet"]})"));
    // Going backwards is allowed and swaps the roles: what version 2 had dropped since version 0
    // now counts as added.
    const Json back = rt.ok("diff_open_table_snapshots_published_asset", diff_args("orders", "2", "0"));
    EXPECT_EQ(back["added_files"], Json::parse(R"(["part-0.parquet"])"));
    const Json same = rt.ok("diff_open_table_snapshots_published_asset", diff_args("orders", "1", "1"));
    EXPECT_TRUE(same["added_files"].empty() && same["removed_files"].empty());
    EXPECT_EQ(rt.error("diff_open_table_snapshots_published_asset", diff_args("orders", "x", "1")),
              "from_snapshot_id must be int, got x");
}

TEST_F(LocalSnapshots, SnapshotIdsChooseTheVersionOrAreRefused) {
    // The second member is either a version tag, v0 to v2, or the exact error text. Null, the
    // empty string and "latest" all mean the newest version. "+1" parses as 1, but a trailing
    // blank, a capital letter or a sign without digits is refused, and the message repeats the id
    // as it was sent.
    const std::pair<Json, std::string> cases[] = {
        {nullptr, "v2"}, {"", "v2"}, {"latest", "v2"}, {"+1", "v1"}, {"0", "v0"},
        {"1 ", "snapshot_id must be a delta version integer, got 1 "},
        {"x1", "snapshot_id must be a delta version integer, got x1"},
        {"Latest", "snapshot_id must be a delta version integer, got Latest"},
        {"+", "snapshot_id must be a delta version integer, got +"},
    };
    // The first id tells which files were read: version 2 starts with part-1.parquet, so with 4,
    // while versions 0 and 1 both start with part-0.parquet, so with 1.
    const std::map<std::string, int64_t> first_id = {{"v2", 4}, {"v1", 1}, {"v0", 1}};
    for (const auto& [id, expected] : cases) {
        // Works as long as no expected error text begins with "v"; one that did would be looked up
        // as a version, and at() would throw.
        if (expected.starts_with("v")) {
            EXPECT_EQ(ids(rt.ok("peek_open_table_published_asset", peek_args("orders", id)))[0], first_id.at(expected))
                << id;
        } else {
            EXPECT_EQ(rt.error("peek_open_table_published_asset", peek_args("orders", id)), expected) << id;
        }
    }
    // Searches for a part of the message, since the reader may add more around it; the cloud test
    // below spells out the list of known versions that follows.
    EXPECT_NE(rt.error("peek_open_table_published_asset", peek_args("orders", "5")).find("unknown delta version 5"),
              std::string::npos);
}

// The peek of the Delta table a memory-bounded child is given (see the test below).
TEST(DeltaPeekInAChild, PeeksItsTable) {
    // In an ordinary run there is no input, so the test skips itself. It does its work when the
    // memory test below starts it in a child process and hands it a table path.
    const auto table = bounded_child_input();
    if (!table) GTEST_SKIP() << "run in a child process by the test of a part that decodes to gigabytes";
    IdentityRuntime rt{std::make_shared<InMemoryKeychain>()};
    add_asset(rt.kb(), "t", "file://" + *table);
    const Json peek = rt.ok("peek_open_table_published_asset", peek_args("t", nullptr, 200));
    // Sends back the column names and the row count but not the rows, whose text for the large
    // table runs to about 66 MB.
    answer_bounded_child(Json{{"columns", peek["columns"]}, {"row_count", peek["row_count"]}}.dump());
}

// A Delta table of one part whose `rows` rows all name one dictionary text of `text` control
// characters, a few kilobytes on disk.
void write_texts_table(const std::filesystem::path& table, int rows, int text) {
    // Creates the table folder along with the log folder. The COPY below writes into the table
    // folder, so this has to come first.
    std::filesystem::create_directories(table / "_delta_log");
    // Each row repeats the same text, so a dictionary stores it once and the rows merely point to
    // it. The page size limit is raised to 100,000,000 so that even the text of ten million
    // characters used below fits in the dictionary.
    run_bare_duckdb("COPY (SELECT repeat(chr(1), " + std::to_string(text) + ") AS s FROM range(" + std::to_string(rows) +
                    ")) TO '" + (table / "part-0.parquet").string() +
                    "' (FORMAT parquet, COMPRESSION zstd, STRING_DICTIONARY_PAGE_SIZE_LIMIT 100000000)");
    // Proves that the text really was stored once; written out per row, the file would not show
    // the gap between its size on disk and its decoded size. ASSERT leaves this helper alone, and
    // the calling test carries on with the failure recorded.
    ASSERT_LT(std::filesystem::file_size(table / "part-0.parquet"), 4096u);
    // A single commit with a timestamp and one added file is all the log these tests need.
    write_tree(table, {{"_delta_log/" + lakehouse::commit_file_name(0),
                        R"({"commitInfo":{"timestamp":1000}})" "\n" R"({"add":{"path":"part-0.parquet"}})" "\n"}});
}

// A part of 250 rows that each hold one dictionary text of a million control characters: 1.4 KB
// on disk, 250 MB as the engine reads it (within what the Parquet check lets a file decode to),
// 6 MB of row text a row. The peek's 200 rows stop at the read's 64 MiB of row text, and the peek
// runs in a child that may map 1.5 GiB more than the peek of a plain table does.
TEST(DeltaPeek, APartThatDecodesToGigabytesStopsAtTheByteBudgetWithinAMemoryLimit) {
    ScratchDir dir;
    write_tree(dir / "plain", delta_table_files());
    // JSON writes a control character as six characters, so a text of 1,000,000 becomes 6,000,000.
    // The quotes and brackets of its one-cell row add 4, which gives the 6,000,004 bytes used in
    // the count below.
    write_texts_table(dir / "texts", 250, 1'000'000);

    // The test name is passed as text and must match the TEST above, so rename both together. The
    // plain table sets the baseline, and 3 shifted left by 29 is 1,610,612,736 bytes, the 1.5 GiB
    // allowed on top of it.
    const std::string answer = run_with_headroom("DeltaPeekInAChild.PeeksItsTable", (dir / "plain").string(),
                                                 (dir / "texts").string(), uint64_t{3} << 29);
    // Stops here when the child gave no answer, because parsing an empty text would throw and hide
    // that reason.
    ASSERT_FALSE(answer.empty());
    // Eleven rows of 6,000,004 bytes are within 64 MiB; a twelfth is not.
    EXPECT_EQ(Json::parse(answer), Json::parse(R"({"columns":["s"],"row_count":11})"));
}

// 300 rows naming one text of ten million: 3 GB decoded from 1.6 KB, refused before the engine
// reads a row (the peek shows the read's context; the reason is its cause, see parquet_peek_test).
TEST(DeltaPeek, APartThatDecodesPastItsBoundIsRefused) {
    ScratchDir dir;
    // The text is ten times longer than in the test before but still below the dictionary limit,
    // so the file stays under the 4096 bytes that the helper checks.
    write_texts_table(dir / "texts", 300, 10'000'000);
    IdentityRuntime rt{std::make_shared<InMemoryKeychain>()};
    add_asset(rt.kb(), "t", "file://" + (dir / "texts").string());
    EXPECT_EQ(rt.error("peek_open_table_published_asset", peek_args("t", nullptr, 200)),
              "read parquet " + (dir / "texts" / "part-0.parquet").string());
}

TEST_F(LocalSnapshots, DataFilesThatAreMissingMisorderedOrOutsideTheTableFailTheRead) {
    // The newest commit, so a peek without a snapshot id runs into whatever the helper below
    // writes here.
    const std::string log2 = (table() / "_delta_log" / lakehouse::commit_file_name(2)).string();
    // Opening the stream truncates the file, so version 2 loses its old actions and becomes the
    // files of version 1 plus the one named here. The temporary stream closes at the end of its
    // statement, which puts the commit on disk before the next peek. The data file is written just
    // when a query is given; the paths outside the table need none, as their refusal depends on
    // the name.
    auto rewrite_v2 = [&](const std::string& add_path, const std::string& parquet_select = "") {
        std::ofstream(log2) << R"({"add":{"path":")" + add_path + "\"}}\n";
        if (!parquet_select.empty())
            run_bare_duckdb("COPY (" + parquet_select + ") TO '" + (table() / add_path).string() + "' (FORMAT parquet)");
    };
    // Version 1 is asked for by number, and it needs this file next to part-0.parquet. The missing
    // file fails the whole read instead of giving the rows of part-0 alone.
    std::filesystem::remove(table() / "part-1.parquet");
    EXPECT_EQ(rt.error("peek_open_table_published_asset", peek_args("orders", "1")),
              "delta data file part-1.parquet of version 1 is missing");

    // Puts the deleted file back first. Without it the next peek would find a missing file again
    // and never come to compare schemas.
    write_tree(table(), {{"part-1.parquet", delta_table_files().at("part-1.parquet")}});
    // Same column names in the other order. Files are read in path order, so "swapped" comes after
    // the two parts, and their order of id and tag is the expected one.
    rewrite_v2("swapped.parquet", "SELECT 'x' AS tag, 7 AS id");
    EXPECT_EQ(rt.error("peek_open_table_published_asset", peek_args("orders")),
              R"(delta merge requires matching schemas; expected ["id", "tag"] got ["tag", "id"])");

    // Each path is refused for its own reason: absolute, carrying a scheme, or climbing out of the
    // table. In the last one %2E stands for a dot, so it decodes to a/../../x.parquet, one level
    // above the root; the message keeps the encoded spelling.
    const std::pair<std::string, std::string> outside[] = {
        {"/etc/hostname", "delta data file path /etc/hostname is absolute; only paths inside the table are read"},
        {"s3://b/k.parquet",
         "delta data file path s3://b/k.parquet names a URI scheme; only paths inside the table are read"},
        {"../x.parquet", "data file path ../x.parquet leaves the table root"},
        {"a/%2E%2E/%2E%2E/x.parquet", "data file path a/%2E%2E/%2E%2E/x.parquet leaves the table root"},
    };
    for (const auto& [path, message] : outside) {
        rewrite_v2(path);
        EXPECT_EQ(rt.error("peek_open_table_published_asset", peek_args("orders")), message) << path;
    }
}

TEST_F(LocalSnapshots, TheFolderDecidesTheKindOfLocalTable) {
    // An existing folder without a _delta_log, registered three times below: with no format, as
    // Delta and as Iceberg. The answers therefore differ by the named format, not by what is on
    // disk.
    const std::filesystem::path plain = dir.path() / "plain";
    std::filesystem::create_directories(plain);
    // The upper-case extension checks that a Parquet file is recognised whatever the case of its
    // name.
    std::ofstream(dir.path() / "m.PARQUET", std::ios::binary) << parquet_bytes("SELECT 42 AS id");
    add_asset(rt.kb(), "plain", plain.string());
    add_asset(rt.kb(), "said_delta", plain.string(), "DELTA");
    add_asset(rt.kb(), "ice_dir", plain.string(), "iceberg");
    add_asset(rt.kb(), "ice_file", (dir.path() / "m.PARQUET").string(), "Iceberg");
    add_asset(rt.kb(), "caps_scheme", "S3://bucket/t", "delta");

    // Listing an unrecognised folder gives an empty list, while peek and diff on the same asset
    // report an error.
    EXPECT_EQ(rt.ok("list_open_table_snapshots_published_asset", {{"assetId", "plain"}}), Json::array());
    EXPECT_EQ(rt.error("peek_open_table_published_asset", peek_args("plain")),
              "Unsupported asset for time_travel (expected Delta directory, Iceberg+Parquet, or cloud table)");
    EXPECT_EQ(rt.error("diff_open_table_snapshots_published_asset", diff_args("plain", "0", "1")),
              "Cannot diff snapshots: not a recognized Delta/Iceberg asset");
    // Named Delta without a log: the Delta reader's own failure, not the "not recognized" one.
    EXPECT_NE(rt.error("diff_open_table_snapshots_published_asset", diff_args("said_delta", "0", "1")),
              "Cannot diff snapshots: not a recognized Delta/Iceberg asset");
    // A local Iceberg asset can be peeked just when its URI is a Parquet file; a folder is
    // refused. For such a file the snapshot id plays no part, which is why "ignored" is accepted
    // below.
    EXPECT_EQ(rt.error("peek_open_table_published_asset", peek_args("ice_dir", "123")),
              "Local Iceberg time travel requires sink_uri to a materialized Parquet file for this build");
    EXPECT_EQ(ids(rt.ok("peek_open_table_published_asset", peek_args("ice_file", "ignored"))), (std::vector<int64_t>{42}));
    // A capitalised scheme is a local path, so no sink profile is asked for.
    EXPECT_EQ(rt.ok("list_open_table_snapshots_published_asset", {{"assetId", "caps_scheme"}}), Json::array());

    // The asset id is looked up exactly as sent. The leading blank is not trimmed, hence the two
    // blanks in the message.
    for (const char* command : {"list_open_table_snapshots_published_asset", "peek_open_table_published_asset"})
        EXPECT_EQ(rt.error(command, {{"assetId", " orders"}}), "Unknown asset_id  orders") << command;
    EXPECT_EQ(rt.error("diff_open_table_snapshots_published_asset", diff_args(" orders", "0", "1")),
              "Unknown asset_id  orders");
}

// The S3 fake holds a Delta table under delta/orders and an Iceberg table under ice/; the default
// sink profile names the endpoint and takes its keys from the keychain.
class CloudSnapshots : public ::testing::Test {
protected:
    // The secret is saved under "lake", the name the profile gives, and for the active workspace.
    // If either differs, the keys are not found and these tests stop at a configuration error
    // instead of reaching the bucket.
    CloudSnapshots() {
        put_tree(s3, "delta/orders", delta_table_files());
        set_default_sink_profile(rt.kb(), s3_options(), "lake");
        save_credential_secret(*keychain, rt.kb().get_active_workspace_id(), "lake",
                               R"({"lakehouse":{"s3":{"access_key_id":"AKID","secret_access_key":"SECRET"}}})");
        // The blanks test trimming on the cloud path too. The second asset has no format, so its
        // kind must be found from the bucket, and its listing reports a different operation name
        // in the retry test.
        add_asset(rt.kb(), "orders", " s3://bkt/delta/orders ", "delta");
        add_asset(rt.kb(), "orders_unnamed", "s3://bkt/delta/orders");
    }
    // Holds region and endpoint but no keys. It is separate from the constructor so that a test
    // can store the same profile again without naming a keychain entry.
    Json s3_options() const {
        return {{"lakehouse", {{"s3", {{"region", "us-east-1"}, {"endpoint", s3.endpoint()}}}}}};
    }
    // Counts requests of any method whose key matches exactly, so a HEAD followed by a GET of one
    // object counts as 2.
    size_t requests_for(const std::string& key) const {
        size_t n = 0;
        for (const auto& seen : s3.requests()) n += seen.key == key;
        return n;
    }

    // The fake's bucket and key pair must agree with the asset URIs and with the secret saved in
    // the constructor.
    fakes::S3Fake s3{"bkt", "AKID", "SECRET"};
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    IdentityRuntime rt{keychain};
};

TEST_F(CloudSnapshots, DeltaInABucketListsPeeksAndDiffsLikeOnDisk) {
    const Json listed = rt.ok("list_open_table_snapshots_published_asset", {{"assetId", "orders"}});
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[2], Json::parse(R"({"snapshot_id":"2","committed_at_ms":3000,"parent_snapshot_id":"1"})"));
    EXPECT_EQ(ids(rt.ok("peek_open_table_published_asset", peek_args("orders_unnamed"))),
              (std::vector<int64_t>{4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(ids(rt.ok("peek_open_table_published_asset", peek_args("orders", "0", 2))), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(rt.ok("diff_open_table_snapshots_published_asset", diff_args("orders", "0", "2"))["removed_files"],
              Json::parse(R"(["part-0.parquet"])"));

    // The texts are those of the local reader with the cloud_parse code in front, so a bad
    // snapshot id counts as bad input and not as a storage failure.
    const std::pair<Json, std::string> failures[] = {
        {peek_args("orders", "x"), "cloud_parse: snapshot_id must be a delta version integer, got x"},
        {peek_args("orders", "5"), "cloud_parse: unknown delta version 5; known=[0, 1, 2]"},
    };
    for (const auto& [args, message] : failures)
        EXPECT_EQ(rt.error("peek_open_table_published_asset", args), message) << args;
    // The bad id here is the second one, and the message names the argument it came from.
    EXPECT_EQ(rt.error("diff_open_table_snapshots_published_asset", diff_args("orders", "0", "y")),
              "cloud_parse: to_snapshot_id y");
}

// A bounded read follows the table's log (or manifests) and then its data files under one bound,
// on disk and in the bucket: version 2 replays three commits and reads two data files, the
// current Iceberg snapshot one list, one manifest and one data file.
TEST_F(CloudSnapshots, ABoundedReadFollowsTheLogAndTheDataFilesUnderOneBound) {
    ScratchDir local;
    write_tree(local.path(), delta_table_files());
    // Built directly, without the dispatcher, so the errors below carry the plain "object_store: "
    // kind and not yet a cloud_ code.
    const auto store = storage::build_s3_object_store({"bkt", "us-east-1", "AKID", "SECRET", s3.endpoint()});
    // Leaves a minute and unlimited bytes, so the number of files is the bound that a read meets
    // first.
    const auto files = [](uint64_t n) {
        return FollowLimits{std::chrono::minutes(1), std::numeric_limits<uint64_t>::max(), n};
    };
    const auto on_disk = [&](uint64_t n) {
        return lakehouse_catalogs::read_delta_snapshot_limited(local.path(), std::nullopt, 100, files(n)).rows.size();
    };
    const auto in_bucket = [&](uint64_t n) {
        return lakehouse_catalogs::read_delta_snapshot_limited_cloud(store, "s3://bkt/delta/orders", std::nullopt, 100, files(n))
            .rows.size();
    };
    const std::string more = ": the peer still had more to hand out";
    EXPECT_EQ(on_disk(5), 6u);
    // Three commits and part-1.parquet use up the four files, and part-2.parquet would be the
    // fifth. The message still names the log, because log and data files are counted together
    // under its name.
    EXPECT_EQ(error_of([&] { on_disk(4); }), "delta log " + (local.path() / "_delta_log").string() + " was stopped at 4 files" + more);
    EXPECT_EQ(in_bucket(5), 6u);
    EXPECT_EQ(error_of([&] { in_bucket(4); }),
              "object_store: delta log bkt/delta/orders/_delta_log was stopped at 4 files" + more);
}

// A scheme alone names a cloud location without a bucket: the cloud error, not a local listing.
TEST_F(CloudSnapshots, ASchemeAloneIsAnInvalidCloudLocation) {
    // is_cloud_uri accepts all three, so the cloud path handles them, and the message repeats the
    // scheme as it was registered.
    for (const char* scheme : {"s3://", "gs://", "gcs://"}) {
        add_asset(rt.kb(), std::string("bare_") + scheme, scheme, "delta");
        EXPECT_EQ(rt.error("list_open_table_snapshots_published_asset", {{"assetId", std::string("bare_") + scheme}}),
                  std::string("cloud_invalid_uri: ") + scheme + " URI must be bucket.host style")
            << scheme;
    }
}

TEST_F(CloudSnapshots, ATransientFailureIsRetriedOnceAfterAPause) {
    // The failure is queued for the next request, which is the listing, so the command succeeds on
    // its second attempt.
    s3.fail_next(1, 503, "SlowDown");
    EXPECT_EQ(rt.ok("list_open_table_snapshots_published_asset", {{"assetId", "orders"}}).size(), 3u);
    auto seen = s3.requests();
    // Guards the two indexed reads below, which need both attempts to be recorded.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].key, "");
    EXPECT_EQ(seen[1].key, "");  // the listing again
    EXPECT_GE(seen[1].at - seen[0].at, std::chrono::milliseconds(250));

    // A refused login is not transient: exactly one more request may appear after this count, with
    // no retry.
    const size_t before = s3.requests().size();
    s3.fail_next(1, 403, "AccessDenied");
    const std::string denied = rt.error("list_open_table_snapshots_published_asset", {{"assetId", "orders"}});
    EXPECT_TRUE(denied.starts_with("cloud_auth: ")) << denied;
    EXPECT_EQ(s3.requests().size(), before + 1);

    // Two queued failures use up the first attempt and the retry. The suffix then names the
    // operation and says that it was retried; it is missing from errors that were never retried.
    s3.fail_next(2, 503, "SlowDown");
    const std::string twice = rt.error("list_open_table_snapshots_published_asset", {{"assetId", "orders_unnamed"}});
    EXPECT_TRUE(twice.starts_with("cloud_object_store: ")) << twice;
    EXPECT_TRUE(twice.ends_with("(op=list_delta_snapshots_uri_fallback, retried_once_after_transient_failure)"))
        << twice;

    s3.fail_next(2, 503, "SlowDown");
    EXPECT_TRUE(rt.error("diff_open_table_snapshots_published_asset", diff_args("orders", "0", "1"))
                    .ends_with("(op=diff_delta_snapshots_object_store, retried_once_after_transient_failure)"));
}

TEST_F(CloudSnapshots, SettingsThatCannotReachTheTableAreNamed) {
    // None of these URIs holds a table the command can use: the first has no metadata pointer, the
    // second a local one, the third one whose object does not exist, and the fourth a format that
    // is not supported.
    add_asset(rt.kb(), "ice_nopointer", "s3://bkt/ice", "ICEBERG");
    add_asset(rt.kb(), "ice_local", "s3://bkt/ice", "iceberg", "file:///tmp/v1.metadata.json");
    add_asset(rt.kb(), "parquet_json", "s3://bkt/ice", "parquet", "s3://bkt/ice/metadata/V1.METADATA.JSON");
    add_asset(rt.kb(), "orc", "s3://bkt/orc", "orc");
    // These three helpers return the error text, so each expectation below is also a check that
    // the command failed.
    const auto list = [&](const std::string& id) {
        return rt.error("list_open_table_snapshots_published_asset", {{"assetId", id}});
    };
    const auto peek = [&](const std::string& id) { return rt.error("peek_open_table_published_asset", peek_args(id)); };
    const auto diff = [&](const std::string& id) {
        return rt.error("diff_open_table_snapshots_published_asset", diff_args(id, "1", "2"));
    };
    EXPECT_EQ(list("ice_nopointer"), "cloud_config: Iceberg cloud snapshots require metadata_pointer to the Iceberg v2 "
                                     "metadata JSON (s3:// or gs:// \u2026/vX.metadata.json)");
    EXPECT_EQ(peek("ice_nopointer"), "cloud_config: Iceberg cloud bounded reads require metadata_pointer to the "
                                     "v*.metadata.json (s3:// or gs://)");
    EXPECT_EQ(diff("ice_nopointer"), "cloud_config: Iceberg diff requires metadata_pointer");
    EXPECT_EQ(list("ice_local"),
              "cloud_config: Iceberg cloud snapshots require metadata_pointer to use s3:// or gs:// (not file://)");
    EXPECT_EQ(diff("ice_local"), "cloud_config: Iceberg cloud diff requires metadata_pointer to use s3:// or gs://");
    // A ".json" pointer makes a Parquet-named asset Iceberg for listing; the metadata is not there.
    EXPECT_TRUE(list("parquet_json").starts_with("cloud_object_store: ")) << list("parquet_json");
    EXPECT_EQ(peek("orc"), "cloud_unsupported: Unsupported open-table format for cloud peek: orc (expected delta, "
                           "iceberg+parquet uri, or parquet object uri)");

    // Overwrites the secret under the same service and account that the constructor used. From
    // here on each step replaces the stored state of the step before, so the order of the checks
    // matters.
    keychain->set(credentials_entry(rt.kb().get_active_workspace_id(), "lake").service,
                  credentials_entry(rt.kb().get_active_workspace_id(), "lake").account, "{not json");
    EXPECT_EQ(list("orders"),
              "cloud_config: invalid keyring JSON for credentials_ref lake: expected value at line 1 column 3");
    set_default_sink_profile(rt.kb(), s3_options());  // no keychain entry named: no keys
    EXPECT_EQ(list("orders"), "cloud_config: lakehouse.s3.access_key_id missing");
    // Gives both keys, so the read gets past the check for missing keys and comes to the bucket,
    // whose name is trimmed to "other" before it is compared.
    set_default_sink_profile(rt.kb(), Json::parse(R"({"lakehouse":{"s3":{"access_key_id":"A",
        "secret_access_key":"SECRET-IN-PROFILE","bucket":" other "}}})"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(list("orders"), "cloud_config: lakehouse.s3.bucket (other) does not match URI bucket (bkt)");
    const std::string logged = ::testing::internal::GetCapturedStderr();
    // A secret key kept in the profile leads to a warning that names the field. The second check
    // makes sure that its value never reaches the log.
    EXPECT_NE(logged.find("lakehouse.s3.secret_access_key"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("SECRET-IN-PROFILE"), std::string::npos) << logged;
    // A profile exists but has no S3 part, which is a different error from having no profile at
    // all.
    set_default_sink_profile(rt.kb(), Json::parse(R"({"lakehouse":{"gcs":{}}})"));
    EXPECT_EQ(list("orders"), "cloud_config: sink profile options_json must include lakehouse.s3 { region, "
                              "access_key_id, secret_access_key, endpoint? } for S3 published assets");
    // Comes last because it removes the profile that the earlier checks need. The diff words this
    // error more briefly than list and peek do.
    rt.kb().acquire()->exec("DELETE FROM sink_profiles");
    EXPECT_EQ(list("orders"),
              "cloud_config: No default sink profile configured (required for s3:// and gs:// published assets)");
    EXPECT_EQ(peek("orders"),
              "cloud_config: No default sink profile configured (required for s3:// and gs:// published assets)");
    EXPECT_EQ(diff("orders"), "cloud_config: No default sink profile configured");
}

// An Iceberg table in the bucket: snapshot 1 (current) reads a.parquet; snapshot 2 (written last)
// has two data manifests, the first claiming 1000 records, so a small limit never needs the second.
class CloudIceberg : public CloudSnapshots {
protected:
    CloudIceberg() {
        // The id ranges do not overlap: a has 1 to 3, b has 10 to 12 and c has 20 and 21, so the
        // ids in an answer show which file was read.
        s3.put("ice/data/a.parquet", parquet_bytes("SELECT i AS id FROM range(1, 4) t(i)"));
        s3.put("ice/data/b.parquet", parquet_bytes("SELECT i AS id FROM range(10, 13) t(i)"));
        s3.put("ice/data/c.parquet", parquet_bytes("SELECT i AS id FROM range(20, 22) t(i)"));
        // Claims 1000 records while the file holds 3. The record budget goes by the claim, so this
        // entry alone satisfies a limit of 10.
        Json big_b = manifest_entry(1, "s3://bkt/ice/data/b.parquet");
        big_b["data_file"]["record_count"] = 1000;
        // The object d.orc is never uploaded: the entry has to be refused by its format, before a
        // fetch is tried.
        Json orc = manifest_entry(1, "s3://bkt/ice/data/d.orc");
        orc["data_file"]["file_format"] = "ORC";
        // The first argument of an entry is its status: 1 marks an added file, 2 a deleted one, so
        // m2 removes a.parquet. The extra 1 given for del.parquet and for deletes.avro marks them
        // as delete files, which is what makes snapshot 4 unreadable here. c.parquet is listed in
        // both m2 and m3 on purpose.
        const Json jobs = Json::array({
            avro("m1.avro", manifest_schema(), {manifest_entry(1, "s3://bkt/ice/data/a.parquet")}),
            avro("m2.avro", manifest_schema(),
                 {manifest_entry(2, "s3://bkt/ice/data/a.parquet"), big_b, manifest_entry(1, "s3://bkt/ice/data/c.parquet")}),
            avro("m3.avro", manifest_schema(), {manifest_entry(1, "s3://bkt/ice/data/c.parquet")}),
            avro("m_orc.avro", manifest_schema(), {orc, manifest_entry(1, "s3://bkt/ice/data/a.parquet")}),
            avro("deletes.avro", manifest_schema(), {manifest_entry(1, "s3://bkt/ice/data/del.parquet", 1)}),
            avro("snap-1.avro", manifest_list_schema(), {manifest_ref("s3://bkt/ice/metadata/m1.avro")}),
            avro("snap-2.avro", manifest_list_schema(),
                 {manifest_ref("s3://bkt/ice/metadata/m2.avro"), manifest_ref("s3://bkt/ice/metadata/m3.avro")}),
            avro("snap-3.avro", manifest_list_schema(), {manifest_ref("s3://bkt/ice/metadata/m_orc.avro")}),
            avro("snap-4.avro", manifest_list_schema(),
                 {manifest_ref("s3://bkt/ice/metadata/m1.avro"), manifest_ref("s3://bkt/ice/metadata/deletes.avro", 1)}),
        });
        // Writes the Avro files to the scratch folder; the loop below reads them back from there,
        // so it cannot run earlier. Each is uploaded under its bare file name, which the manifest
        // references above must match.
        write_avro_files(jobs);
        for (const auto& job : jobs)
            s3.put("ice/metadata/" + std::filesystem::path(job["out"].get<std::string>()).filename().string(),
                   read_file(job["out"].get<std::string>()));
        // Snapshot 2 stands last while the current id is 1, so a reader that simply took the last
        // entry would give the wrong rows. Snapshots 3 and 4 carry no timestamp.
        s3.put("ice/metadata/v2.metadata.json", R"({"current-snapshot-id":1,"snapshots":[
            {"snapshot-id":1,"timestamp-ms":10,"manifest-list":"s3://bkt/ice/metadata/snap-1.avro"},
            {"snapshot-id":3,"parent-snapshot-id":1,"manifest-list":"s3://bkt/ice/metadata/snap-3.avro"},
            {"snapshot-id":4,"parent-snapshot-id":1,"manifest-list":"s3://bkt/ice/metadata/snap-4.avro"},
            {"snapshot-id":2,"timestamp-ms":20,"parent-snapshot-id":1,"manifest-list":"s3://bkt/ice/metadata/snap-2.avro"}]})");
        add_asset(rt.kb(), "ice", "s3://bkt/ice", "Iceberg", " s3://bkt/ice/metadata/v2.metadata.json ");
    }
    // Copies the records into an explicit array, so that a single record still makes a list of
    // one. This merely describes the job; nothing is on disk until write_avro_files runs.
    Json avro(const std::string& name, const Json& schema, std::initializer_list<Json> records) {
        Json list = Json::array();
        for (const Json& record : records) list.push_back(record);
        return avro_job(schema, list, scratch / name);
    }
    ScratchDir scratch;
};

TEST_F(CloudIceberg, ReadsTheCurrentSnapshotWithinTheRecordBudgetAndDiffsRealFiles) {
    const Json listed = rt.ok("list_open_table_snapshots_published_asset", {{"assetId", "ice"}});
    // Listed in the order of the metadata, 1, 3, 4, 2, so index 3 is snapshot 2.
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[3], Json::parse(R"({"snapshot_id":"2","committed_at_ms":20,"parent_snapshot_id":"1"})"));

    // "latest" is the current snapshot, not the last one listed.
    EXPECT_EQ(ids(rt.ok("peek_open_table_published_asset", peek_args("ice"))), (std::vector<int64_t>{1, 2, 3}));
    // Asks for 10 rows and gets 3: b.parquet claims enough records to fill the budget, so reading
    // stops there although the file holds fewer. a.parquet is left out because m2 marks it
    // deleted.
    EXPECT_EQ(ids(rt.ok("peek_open_table_published_asset", peek_args("ice", "2", 10))),
              (std::vector<int64_t>{10, 11, 12}));
    EXPECT_EQ(requests_for("ice/metadata/m3.avro"), 0u);  // the budget was met by m2
    EXPECT_EQ(requests_for("ice/data/c.parquet"), 0u);

    // One ORC entry refuses the whole read, even though the same manifest also names a readable
    // Parquet file.
    EXPECT_EQ(rt.error("peek_open_table_published_asset", peek_args("ice", "3")),
              "cloud_parse: unsupported_format: ORC (only PARQUET is supported for bounded cloud reads)");
    EXPECT_EQ(rt.error("peek_open_table_published_asset", peek_args("ice", "4")),
              "cloud_unsupported: iceberg snapshot 4 has delete files; its data files alone would show deleted rows");
    // Iceberg ids are compared as sent, so the leading blank makes this an unknown snapshot.
    EXPECT_EQ(rt.error("peek_open_table_published_asset", peek_args("ice", " 2")),
              "cloud_not_found: iceberg snapshot_id  2 not found");

    // Unlike the peek, the diff needs the full file list and so follows both manifests. c.parquet,
    // named in each of them, appears once.
    EXPECT_EQ(rt.ok("diff_open_table_snapshots_published_asset", diff_args("ice", "1", "2")), Json::parse(R"(
        {"from_snapshot_id":"1","to_snapshot_id":"2",
         "added_files":["s3://bkt/ice/data/b.parquet","s3://bkt/ice/data/c.parquet"],
         "removed_files":["s3://bkt/ice/data/a.parquet"]})"));
    // The diff reports an unknown snapshot as cloud_parse and says which side it was, where the
    // peek answers cloud_not_found.
    EXPECT_EQ(rt.error("diff_open_table_snapshots_published_asset", diff_args("ice", "1", "9")),
              "cloud_parse: unknown to snapshot 9");
}

TEST_F(CloudIceberg, ABoundedReadFollowsTheManifestsAndTheDataFilesUnderOneBound) {
    const auto store = storage::build_s3_object_store({"bkt", "us-east-1", "AKID", "SECRET", s3.endpoint()});
    const auto read = [&](uint64_t files) {
        return lakehouse_catalogs::read_iceberg_snapshot_limited_cloud(
                   store, "s3://bkt/ice/metadata/v2.metadata.json", std::nullopt, 100,
                   FollowLimits{std::chrono::minutes(1), std::numeric_limits<uint64_t>::max(), files})
            .rows.size();
    };
    // Three files are enough, so the metadata JSON is not counted against the bound.
    EXPECT_EQ(read(3), 3u);
    const std::string more = " files: the peer still had more to hand out";
    // With one file the bound is used up by the manifest list and the read stops at the manifest.
    // With two it gets through the manifest and stops at the data file, which the shorter message
    // shows.
    EXPECT_EQ(error_of([&] { read(1); }), "object_store: manifest: iceberg snapshot 1 was stopped at 1" + more);
    EXPECT_EQ(error_of([&] { read(2); }), "object_store: iceberg snapshot 1 was stopped at 2" + more);  // at its data file
}

TEST_F(CloudIceberg, AManifestNamedSeveralWaysIsFetchedOnceByThePeek) {
    // Its one entry claims no records, so the record budget never stops the reading early.
    Json empty = manifest_entry(1, "s3://bkt/ice/data/a.parquet");
    empty["data_file"]["record_count"] = 0;
    // Four references to one object: the plain one, two with extra slashes and one with an
    // upper-case scheme. They must be reduced to the same key before they are compared.
    const Json jobs = Json::array({
        avro("m0.avro", manifest_schema(), {empty}),
        avro("snap-5.avro", manifest_list_schema(),
             {manifest_ref("s3://bkt/ice/metadata/m0.avro"), manifest_ref("s3://bkt//ice/metadata/m0.avro"),
              manifest_ref("S3://bkt/ice/metadata/m0.avro"), manifest_ref("s3://bkt///ice/metadata/m0.avro")}),
    });
    write_avro_files(jobs);
    for (const char* name : {"m0.avro", "snap-5.avro"}) s3.put(std::string("ice/metadata/") + name, read_file(scratch / name));
    // Has no current-snapshot-id, so the peek below, which names no snapshot, falls back to the
    // one snapshot listed.
    s3.put("ice/metadata/v5.metadata.json",
           R"({"snapshots":[{"snapshot-id":5,"manifest-list":"s3://bkt/ice/metadata/snap-5.avro"}]})");
    add_asset(rt.kb(), "ice5", "s3://bkt/ice", "Iceberg", "s3://bkt/ice/metadata/v5.metadata.json");

    // The rows appear once, not four times, so the repeated references do not repeat the data file
    // either.
    EXPECT_EQ(ids(rt.ok("peek_open_table_published_asset", peek_args("ice5"))), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(requests_for("ice/metadata/m0.avro"), 2u);  // one size check, one read
}

TEST_F(CloudIceberg, AnOversizedMetadataFileIsNeverFetched) {
    // Changes the reported size, not the content: 20 shifted left by 20 is 20,971,520 bytes, above
    // the maximum of 16,777,216.
    s3.report_size("ice/metadata/v2.metadata.json", 20u << 20);
    const std::string error = rt.error("peek_open_table_published_asset", peek_args("ice"));
    EXPECT_EQ(error, "cloud_object_store: object ice/metadata/v2.metadata.json too large (20971520 bytes); max "
                     "16777216 (op=read_iceberg_snapshot_limited_cloud, retried_once_after_transient_failure)");
    // The size is asked for with HEAD before any GET. This error goes through the single retry, as
    // its suffix shows, so there are two HEAD requests, one per attempt, and no GET.
    size_t heads = 0, gets = 0;
    for (const auto& seen : s3.requests()) {
        heads += seen.method == "HEAD";
        gets += seen.method == "GET";
    }
    EXPECT_EQ(heads, 2u);
    EXPECT_EQ(gets, 0u);

    // The Iceberg diff reads its metadata once, transient failure or not.
    const size_t before = s3.requests().size();
    // One failure is enough to fail the diff. If it were retried, the second attempt would reach
    // the server and the count below would grow by more than 1.
    s3.fail_next(1, 503, "SlowDown");
    EXPECT_TRUE(rt.error("diff_open_table_snapshots_published_asset", diff_args("ice", "1", "2"))
                    .starts_with("cloud_object_store: "));
    EXPECT_EQ(s3.requests().size(), before + 1);
}

}  // namespace
}  // namespace varnoth::testing
