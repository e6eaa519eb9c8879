// Manifests and manifest lists whose schema Avro C cannot be trusted to read (a table's files come
// from whoever wrote its bucket): each is refused with its reason before a value is decoded.
#include "cloud_fixtures.hpp"
#include "fakes/s3_fake.hpp"
#include "iceberg_fixtures.hpp"
#include "query_engine/lakehouse/iceberg_manifest.hpp"
#include "query_engine/lakehouse/iceberg_table.hpp"
#include "query_engine/lakehouse/open_table_cloud.hpp"
#include "query_engine/storage/s3_store.hpp"
#include "support/avro_by_hand.hpp"
#include "support/bounded_child.hpp"
#include "support/error_of.hpp"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace varnoth::lakehouse {
namespace {

using namespace testing::avro_by_hand;
using testing::error_of;
using testing::manifest_schema;

TEST(IcebergHostileManifests, SchemasTheLibraryCannotReadAreRefusedBeforeDecoding) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a record holding itself with no way out",
         container(R"({"type":"record","name":"S","fields":[{"name":"s","type":"S"}]})", {1, zigzag(1)}),
         "type S contains itself"},
        {"negative fixed size", container(record_of(R"({"type":"fixed","name":"F","size":-4})"), {1, "abc"}),
         "fixed type F has size -4 (at most 16777216)"},
        {"doubling records", container(doubling_schema(30), {0, ""}), "type R19 expands to more than 1048576 values"},
        {"records of nothing", container(record_of(R"("null")"), {1LL << 40, ""}), "its records hold no data"},
        {"endless nulls", container(record_of(R"({"type":"array","items":"null"})"), {1, zigzag(1LL << 40) + zigzag(0)}),
         "array items of type null take no bytes"},
        {"doubling map values", container(record_of(R"({"type":"map","values":)" + doubling_schema(8, R"("null")") + "}"),
                                          {1, zigzag(0)}),
         "map items of type R8 make 767 values from as few as 1 bytes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of([&] { parse_manifest_avro(c.bytes); }),
                  "open manifest avro reader: the file's schema cannot be read: " + c.reason)
            << c.name;
        EXPECT_EQ(error_of([&] { parse_manifest_list_avro(c.bytes); }),
                  "open manifest-list avro reader: the file's schema cannot be read: " + c.reason)
            << c.name;
    }
}

TEST(IcebergHostileManifests, DataTheLibraryCannotReadIsRefusedBeforeDecoding) {
    // The library recurses once a level: a list nested a hundred thousand deep would end the process.
    const std::string deep = container(linked_list_schema(), {1, linked_list_data(100000)});
    EXPECT_EQ(error_of([&] { parse_manifest_avro(deep); }),
              "open manifest avro reader: record 1 of block 1: it nests deeper than 2000 levels");
    const std::string torn = container(record_of(R"("string")"), {2, text("a.avro") + zigzag(50) + "b"});
    EXPECT_EQ(error_of([&] { parse_manifest_list_avro(torn); }),
              "open manifest-list avro reader: record 2 of block 1: the block ends inside it");
}

TEST(IcebergHostileManifests, ABlockThatInflatesPastTheLimitIsRefusedBeforeTheLibraryInflatesIt) {
    const std::string bomb = container({{"avro.schema", record_of(R"("int")")}, {"avro.codec", "deflate"}},
                                       {{1, deflated_zeros(129 << 20)}});
    EXPECT_EQ(error_of([&] { parse_manifest_avro(bomb); }),
              "open manifest avro reader: block 1 decompresses to more than 134217728 bytes");
}

// A manifest entry as the table format lays it out, for a data file at `path`.
std::string entry(const std::string& path, int status = 1) {
    return zigzag(status) + zigzag(0) + zigzag(0) + text(path) + text("PARQUET") + zigzag(3) + zigzag(400);
}

const std::string kListSchema =
    R"({"type":"record","name":"m","fields":[{"name":"manifest_path","type":"string"}]})";

// A manifest list of `paths`, in one block.
std::string manifest_list(const std::vector<std::string>& paths) {
    std::string data;
    for (const std::string& path : paths) data += text(path);
    return container(kListSchema, {static_cast<int64_t>(paths.size()), data});
}

void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// A table on the local disk whose one snapshot's manifest list is `list`.
class HostileIcebergTable : public ::testing::Test {
protected:
    HostileIcebergTable() : root_(std::filesystem::canonical(scratch_.path())) {}

    void write_snapshot(const std::string& list) {
        write_bytes(root_ / "metadata" / "snap.avro", list);
        write_bytes(metadata(), R"({"snapshots":[{"snapshot-id":1,"manifest-list":")" +
                                    (root_ / "metadata" / "snap.avro").string() + R"("}]})");
    }
    std::filesystem::path metadata() const { return root_ / "metadata" / "v1.metadata.json"; }
    std::vector<IcebergSnapshotRef> snapshots() const {
        return parse_iceberg_snapshot_refs(read_iceberg_metadata_file(metadata()));
    }

    testing::ScratchDir scratch_;
    std::filesystem::path root_;
};

TEST_F(HostileIcebergTable, AManifestNamedSixteenThousandWaysIsReadOnce) {
    const std::string manifest = (root_ / "metadata/a/b/c/d/e/m.avro").string();
    write_bytes(manifest, container(manifest_schema().dump(), {2, entry("data/x.parquet") + entry("data/y.parquet")}));
    // Every separator after the root written as /, //, /./ or /.//: 4^7 names of one file.
    std::vector<std::string> names{root_.string()};
    for (const char* part : {"metadata", "a", "b", "c", "d", "e", "m.avro"}) {
        std::vector<std::string> longer;
        for (const std::string& name : names)
            for (const char* separator : {"/", "//", "/./", "/.//"}) longer.push_back(name + separator + part);
        names = std::move(longer);
    }
    ASSERT_EQ(names.size(), 16384u);
    names[1] = "file://" + manifest;
    write_snapshot(manifest_list(names));

    const IcebergFileReader local = local_iceberg_reader(root_);
    std::map<std::string, int> reads;
    const IcebergFileReader counted{local.identity,
                                    [&](const std::string& location, uint64_t cap, const PeerFollow& follow) {
                                        ++reads[local.identity(location)];
                                        return local.read(location, cap, follow);
                                    }};
    const IcebergSnapshotFiles files = iceberg_snapshot_files(snapshots(), "1", counted);
    EXPECT_EQ(reads, (std::map<std::string, int>{{manifest, 1}, {(root_ / "metadata/snap.avro").string(), 1}}));
    ASSERT_EQ(files.data_files.size(), 2u);
    EXPECT_EQ(files.data_files[1].file_path, "data/y.parquet");  // as the manifest writes it
    EXPECT_TRUE(diff_iceberg_snapshots_local(metadata(), "1", "1").added_files.empty());
}

// The metadata file on the local disk is held to the cap a bucket's is: it was read whole, and
// copied, whatever its size.
TEST_F(HostileIcebergTable, AMetadataFilePastItsCapIsRefusedBeforeItIsRead) {
    const std::string metadata_text = R"({"snapshots":[{"snapshot-id":1}]})";
    write_bytes(metadata(), metadata_text + std::string(kIcebergMetadataCap - metadata_text.size(), ' '));
    EXPECT_EQ(snapshots().size(), 1u);
    write_bytes(metadata(), metadata_text + std::string(kIcebergMetadataCap - metadata_text.size() + 1, ' '));
    const std::string refused =
        "iceberg metadata " + metadata().string() + " is larger than the limit of 16777216 bytes";
    EXPECT_EQ(error_of([&] { snapshots(); }), refused);
    EXPECT_EQ(error_of([&] { list_iceberg_snapshots(metadata()); }), refused);
    EXPECT_EQ(error_of([&] { diff_iceberg_snapshots_local(metadata(), "1", "1"); }), refused);
}

TEST_F(HostileIcebergTable, ASnapshotCollectsWithinItsLimits) {
    const std::string manifest = (root_ / "metadata/m.avro").string();
    write_bytes(manifest, container(manifest_schema().dump(),
                                    {3, entry("data/x.parquet") + entry("data/gone.parquet", 2) + entry("data/y.parquet")}));
    write_bytes(root_ / "metadata/n.avro", container(manifest_schema().dump(), {1, entry("data/z.parquet")}));
    write_snapshot(manifest_list({manifest, "file://" + manifest, (root_ / "metadata/n.avro").string()}));
    const IcebergFileReader local = local_iceberg_reader(root_);
    struct Case {
        const char* name;
        IcebergSnapshotLimits limits;
        std::string error;
    };
    const Case cases[] = {
        {"every limit met exactly", {3, 3, 42}, "(no error)"},
        {"a list longer than the manifests a snapshot may have", {2, 3, 42},
         "the manifest list names more than 2 manifests"},
        {"more live files", {3, 2, 42}, "iceberg snapshot 1 holds more than 2 data and delete files"},
        {"more path text", {3, 3, 41}, "iceberg snapshot 1 names more than 41 bytes of data file paths"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of([&] { iceberg_snapshot_files(snapshots(), "1", local, c.limits); }), c.error) << c.name;
}

// The manifest list and manifests of a snapshot (of both, in a diff) are read under one bound of
// time, files and bytes: a list of many slow or large manifests stops with its own text.
TEST_F(HostileIcebergTable, ASnapshotsFilesAreReadUnderOneBoundOfTimeFilesAndBytes) {
    const std::string manifest = (root_ / "metadata/m.avro").string();
    write_bytes(manifest, container(manifest_schema().dump(), {1, entry("data/x.parquet")}));
    write_bytes(root_ / "metadata/n.avro", container(manifest_schema().dump(), {1, entry("data/z.parquet")}));
    write_snapshot(manifest_list({manifest, (root_ / "metadata/n.avro").string()}));
    const IcebergFileReader local = local_iceberg_reader(root_);
    const IcebergFileReader slow{local.identity,
                                 [&](const std::string& location, uint64_t cap, const PeerFollow& follow) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(40));
                                     return local.read(location, cap, follow);
                                 }};
    const uint64_t any = std::numeric_limits<uint64_t>::max();
    const auto minute = std::chrono::minutes(1);
    const std::string more = ": the peer still had more to hand out";
    // One snapshot reads three files, a diff six.
    EXPECT_EQ(error_of([&] { iceberg_snapshot_files(snapshots(), "1", local, {}, FollowLimits{minute, any, 3}); }),
              "(no error)");
    EXPECT_EQ(error_of([&] { iceberg_snapshot_files(snapshots(), "1", local, {}, FollowLimits{minute, any, 2}); }),
              "iceberg snapshot 1 was stopped at 2 files" + more);
    EXPECT_EQ(error_of([&] { diff_iceberg_snapshots(snapshots(), "1", "1", local, FollowLimits{minute, any, 6}); }),
              "(no error)");
    EXPECT_EQ(error_of([&] { diff_iceberg_snapshots(snapshots(), "1", "1", local, FollowLimits{minute, any, 5}); }),
              "iceberg snapshots 1 and 1 was stopped at 5 files" + more);
    EXPECT_EQ(error_of([&] { diff_iceberg_snapshots(snapshots(), "1", "1", local, FollowLimits{minute, 100, any}); }),
              "iceberg snapshots 1 and 1 was stopped at 100 bytes of answers" + more);
    EXPECT_EQ(error_of([&] {
                  diff_iceberg_snapshots(snapshots(), "1", "1", slow, FollowLimits{std::chrono::milliseconds(100), any, any});
              }),
              "iceberg snapshots 1 and 1 was stopped at 100 ms" + more);
    EXPECT_EQ(error_of([&] { diff_iceberg_snapshots_local(metadata(), "1", "1", FollowLimits{minute, any, 5}); }),
              "iceberg snapshots 1 and 1 was stopped at 5 files" + more);
}

TEST(IcebergHostileBucket, AManifestNamedSeveralWaysIsFetchedOnce) {
    fakes::S3Fake fake("bkt", "AKID", "secret");
    const auto store = storage::build_s3_object_store({"bkt", "us-east-1", "AKID", "secret", fake.endpoint()});
    fake.put("t/m.avro", container(manifest_schema().dump(), {1, entry("s3://bkt/t/data/x.parquet")}));
    fake.put("t/snap.avro", manifest_list({"s3://bkt/t/m.avro", "s3://bkt//t/m.avro", "S3://bkt/t/m.avro", "s3://bkt///t/m.avro"}));
    fake.put("t/v1.metadata.json", R"({"snapshots":[{"snapshot-id":1,"manifest-list":"s3://bkt/t/snap.avro"}]})");
    const SnapshotDiffSummary diff = diff_iceberg_snapshots_uri("s3://bkt/t/v1.metadata.json", *store, "1", "1");
    EXPECT_TRUE(diff.added_files.empty());
    int manifest_reads = 0;
    for (const auto& seen : fake.requests()) manifest_reads += seen.method == "GET" && seen.key == "t/m.avro";
    EXPECT_EQ(manifest_reads, 2);  // once for each side of the diff
}

// The read of the manifest file a memory-bounded child is given (see read_in_child).
TEST(IcebergInAChild, ReadsItsManifest) {
    const auto file = testing::bounded_child_input();
    if (!file) GTEST_SKIP() << "run in a child process by the tests of manifests that decode to gigabytes";
    const std::string bytes = testing::read_file(*file);
    testing::answer_bounded_child(error_of([&] { parse_manifest_avro(bytes); }));
}

// The error of reading `bytes` as a manifest in a child process that may map `headroom` more than
// the read of a plain manifest: a runaway ends the child and fails the test, and nothing else.
std::string read_in_child(const std::string& bytes, uint64_t headroom) {
    testing::ScratchDir dir;
    std::ofstream(dir / "plain.avro", std::ios::binary) << container(manifest_schema().dump(), {1, entry("data/x.parquet")});
    std::ofstream(dir / "hostile.avro", std::ios::binary) << bytes;
    return testing::run_with_headroom("IcebergInAChild.ReadsItsManifest", (dir / "plain.avro").string(),
                                      (dir / "hostile.avro").string(), headroom);
}

TEST(IcebergHostileManifests, SmallManifestsThatDecodeToGigabytesAreRefusedWithinAMemoryLimit) {
    // 300 entries, each a deflate block of one 16 MB path: 4.7 MB that would decode to 4.8 GB.
    const std::string block = deflated(zigzag(1) + zigzag(0) + zigzag(0) + zigzag(16 << 20), 16 << 20, 'p',
                                       text("PARQUET") + zigzag(3) + zigzag(400));
    const std::string long_paths = container({{"avro.schema", manifest_schema().dump()}, {"avro.codec", "deflate"}},
                                             std::vector<Block>(300, Block{1, block}));
    EXPECT_EQ(read_in_child(long_paths, uint64_t{1} << 30),
              "open manifest avro reader: its blocks decompress to more than " + std::to_string(long_paths.size() * 100) +
                  " bytes (100 times the file's size, at least 268435456)");
    // A header value that claims 60 MiB in a file of a few bytes costs no more than the file.
    const std::string claim = std::string("Obj\x01") + zigzag(1) + text("avro.schema") + zigzag(60 << 20) + "{}";
    EXPECT_EQ(read_in_child(claim, 16 << 20), "open manifest avro reader: truncated file header");
}

TEST(IcebergHostileManifests, AManifestListedAgainIsReadOnce) {
    // Each repeat would read the same manifest (up to 32 MB) again and list its files again.
    const std::string list = container(R"({"type":"record","name":"m","fields":[{"name":"manifest_path","type":"string"}]})",
                                       {3, text("a.avro") + text("b.avro") + text("a.avro")});
    std::vector<std::string> paths;
    for (const ManifestFileRef& ref : parse_manifest_list_avro(list)) paths.push_back(ref.manifest_path);
    EXPECT_EQ(paths, (std::vector<std::string>{"a.avro", "b.avro"}));
}

}  // namespace
}  // namespace varnoth::lakehouse
