/*
 * Checks how Iceberg table metadata is turned into snapshots, manifests and data file paths, then
 * into a diff of two snapshots. The plain tests feed JSON text or Avro bytes built in memory
 * straight to the parsers and pin both the decoded values and the error texts. The fixture tests
 * go the whole way on disk: metadata JSON leads to a manifest list, that to manifests, and those
 * to data file paths. They share one small table that the fixture's constructor writes, and a test
 * that needs other snapshots rewrites the metadata file before it calls the diff.
 */
#include "common/error.hpp"
#include "iceberg_fixtures.hpp"
#include "query_engine/lakehouse/iceberg_table.hpp"
#include "support/error_of.hpp"

#include <gtest/gtest.h>

namespace varnoth::lakehouse {
namespace {

using testing::manifest_entry;
using testing::manifest_list_schema;
using testing::manifest_ref;
using testing::manifest_schema;

using testing::error_of;

// Ids are integers in the JSON and strings in the result. Snapshot 20 stands before its parent 10
// in the text and stays first, so neither id nor parentage decides the order.
TEST(IcebergMetadata, ReadsSnapshotsInFileOrder) {
    // An empty array, a null and an absent key all mean a table without snapshots, not an error.
    for (const char* none : {R"({"snapshots":[]})", R"({"snapshots":null})", R"({"format-version":2})"})
        EXPECT_TRUE(parse_iceberg_metadata_json(none).empty()) << none;

    const auto refs = parse_iceberg_snapshot_refs(R"({"snapshots":[
        {"snapshot-id":20,"parent-snapshot-id":10,"timestamp-ms":2000,"manifest-list":"s3://b/t/m2.avro","summary":{}},
        {"snapshot-id":10}]})");
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0].snapshot, (OpenTableSnapshot{"20", 2000, "10"}));
    EXPECT_EQ(refs[0].manifest_list, "s3://b/t/m2.avro");
    // Absent optional keys become nullopt, so a missing timestamp can't be mistaken for time 0.
    EXPECT_EQ(refs[1].snapshot, (OpenTableSnapshot{"10", std::nullopt, std::nullopt}));

    // rfind(prefix, 0) == 0 is a starts-with test. It pins the wording in front and leaves the
    // detail that follows free to change.
    EXPECT_EQ(error_of([] { parse_iceberg_metadata_json(R"({"snapshots":[{"snapshot-id":"1"}]})"); })
                  .rfind("parse iceberg metadata json: ", 0),
              0u);
    EXPECT_EQ(error_of([] { parse_iceberg_metadata_json(R"({"snapshots":[{"snapshot-id":1.5}]})"); })
                  .rfind("parse iceberg metadata json: ", 0),
              0u);
    // The document itself is complete here, but text left over after it must still fail the parse.
    EXPECT_EQ(error_of([] { parse_iceberg_metadata_json(R"({"snapshots":[]} x)"); }).rfind("parse iceberg metadata json: ", 0),
              0u);
    // A missing id is reported without the parse prefix, so this text is compared whole.
    EXPECT_EQ(error_of([] { parse_iceberg_metadata_json(R"({"snapshots":[{"timestamp-ms":1}]})"); }),
              "iceberg snapshot missing snapshot_id");
    EXPECT_EQ(error_of([] { list_iceberg_snapshots("/nonexistent/v1.metadata.json"); })
                  .rfind("read iceberg metadata /nonexistent/v1.metadata.json", 0),
              0u);
}

// Covers fields wrapped in unions and a smaller schema whose fields have other types than the
// usual one. A value is accepted when it can be represented in the target field, and a field the
// schema lacks takes its default.
TEST(IcebergManifests, DecodeFieldsThroughUnions) {
    const auto manifests = parse_manifest_list_avro(
        testing::avro_bytes(manifest_list_schema(), Json::array({manifest_ref("s3://b/m1.avro", 1)})));
    ASSERT_EQ(manifests.size(), 1u);
    EXPECT_EQ(manifests[0].manifest_path, "s3://b/m1.avro");
    EXPECT_EQ(manifests[0].content, 1);
    EXPECT_EQ(manifests[0].added_snapshot_id, 1);
    EXPECT_EQ(manifests[0].existing_data_files_count, 5);  // a long in a union, read as an int
    // The count comes back as nullopt rather than 0, which keeps "not known" apart from "none".
    EXPECT_EQ(manifests[0].deleted_data_files_count, std::nullopt);
    EXPECT_EQ(manifests[0].partition_spec_id, 0);

    // An older layout: no content field, a null snapshot id.
    const Json bare = Json::parse(R"({"type":"record","name":"m","fields":[{"name":"manifest_path","type":"bytes"},
        {"name":"added_snapshot_id","type":["null","long"]},{"name":"partition_spec_id","type":"long"}]})");
    // 5000000000 is above the 32-bit maximum of 2147483647. The parser must refuse it and name the
    // field, since a silent cast would yield a different spec id.
    EXPECT_EQ(error_of([&] {
                  parse_manifest_list_avro(testing::avro_bytes(
                      bare, Json::array({{{"manifest_path", {{"__bytes__", "m"}}}, {"added_snapshot_id", nullptr},
                                          {"partition_spec_id", 5000000000}}})));
              }),
              "field partition_spec_id: long 5000000000 does not fit i32");
    // The same schema with a spec id of 7 decodes, which shows that the range, not the long type,
    // caused the failure above. The absent content field reads as 0.
    const auto fitting = parse_manifest_list_avro(testing::avro_bytes(
        bare, Json::array({{{"manifest_path", {{"__bytes__", "m.avro"}}}, {"added_snapshot_id", nullptr}, {"partition_spec_id", 7}}})));
    ASSERT_EQ(fitting.size(), 1u);
    EXPECT_EQ(fitting[0].manifest_path, "m.avro");
    EXPECT_EQ(fitting[0].content, 0);
    EXPECT_EQ(fitting[0].added_snapshot_id, std::nullopt);
}

// Covers the nested and the flat form of a manifest entry, then one broken record per kind of
// fault, then input that can't be opened as Avro.
TEST(IcebergManifests, ReadEntriesAndNameWhatIsWrong) {
    const auto files = parse_manifest_avro(testing::avro_bytes(
        manifest_schema(), Json::array({manifest_entry(1, "s3://b/data/a.parquet"), manifest_entry(2, "s3://b/data/x.parquet", 1)})));
    ASSERT_EQ(files.size(), 2u);  // the deleted entry is returned; callers skip it
    EXPECT_EQ(files[0].file_path, "s3://b/data/a.parquet");
    EXPECT_EQ(files[0].file_format, "PARQUET");
    EXPECT_EQ(files[0].record_count, 3);
    EXPECT_EQ(files[0].file_size_in_bytes, 400);
    EXPECT_EQ(files[1].status, 2);
    EXPECT_EQ(files[1].content, 1);

    // A flat entry (no data_file member), an int record_count and a bytes file_path.
    const Json flat = Json::parse(R"({"type":"record","name":"e","fields":[{"name":"status","type":"int"},
        {"name":"file_path","type":"bytes"},{"name":"file_format","type":"string"},
        {"name":"record_count","type":"int"},{"name":"file_size_in_bytes","type":"long"}]})");
    // The path holds a non-ASCII character in a bytes field and must come back byte for byte. The
    // int record_count is widened to the same field that a long fills.
    const auto flat_files = parse_manifest_avro(testing::avro_bytes(flat, Json::array({{{"status", 0},
        {"file_path", {{"__bytes__", "d/é.parquet"}}}, {"file_format", "PARQUET"}, {"record_count", 9}, {"file_size_in_bytes", 1}}})));
    ASSERT_EQ(flat_files.size(), 1u);
    EXPECT_EQ(flat_files[0].file_path, "d/é.parquet");
    EXPECT_EQ(flat_files[0].record_count, 9);

    // One faulty record with the schema it is written under. The schema travels with the record
    // because most of these faults lie in the schema itself.
    struct Case {
        const char* name;
        std::string schema;
        Json record;
        std::string error;
    };
    // The number in "#0" is the record's position, counted from zero. The second and third cases
    // lack other fields as well, so they also fix which missing field is named: file_path when
    // status is there, and status when only file_path is.
    const std::vector<Case> cases = {
        {"string count",
         R"({"type":"record","name":"e","fields":[{"name":"status","type":"int"},{"name":"file_path","type":"string"},
            {"name":"file_format","type":"string"},{"name":"record_count","type":"string"},{"name":"file_size_in_bytes","type":"long"}]})",
         {{"status", 0}, {"file_path", "p"}, {"file_format", "f"}, {"record_count", "3"}, {"file_size_in_bytes", 1}},
         "field record_count: expected long, got string"},
        {"no file_path",
         R"({"type":"record","name":"e","fields":[{"name":"status","type":"int"},{"name":"file_format","type":"string"}]})",
         {{"status", 0}, {"file_format", "f"}},
         "manifest record #0: missing file_path"},
        {"no status", R"({"type":"record","name":"e","fields":[{"name":"file_path","type":"string"}]})",
         {{"file_path", "p"}},
         "manifest record #0: missing status"},
        {"data_file not a record",
         R"({"type":"record","name":"e","fields":[{"name":"status","type":"int"},{"name":"data_file","type":"string"}]})",
         {{"status", 0}, {"data_file", "x"}},
         "data_file: expected record, got string"},
    };
    // The case name is printed on failure, as the loop would otherwise not tell which record
    // broke.
    for (const Case& c : cases) {
        EXPECT_EQ(error_of([&] { parse_manifest_avro(testing::avro_bytes(Json::parse(c.schema), Json::array({c.record}))); }),
                  c.error)
            << c.name;
    }

    EXPECT_EQ(error_of([] { parse_manifest_avro("not avro at all"); }).rfind("open manifest avro reader: ", 0), 0u);
    // These bytes are a well-formed container whose codec can't be read, so the failure has to
    // come while opening the reader and has to name the codec.
    const std::string zstd = testing::avro_bytes(manifest_schema(), Json::array({manifest_entry(1, "a")}), "zstandard");
    const std::string zstd_error = error_of([&] { parse_manifest_avro(zstd); });
    EXPECT_EQ(zstd_error.rfind("open manifest avro reader: ", 0), 0u) << zstd_error;
    EXPECT_NE(zstd_error.find("zstandard codec, which this build cannot read"), std::string::npos) << zstd_error;
    // Manifest bytes go to the manifest-list parser on purpose: opening fails before the schema
    // matters, and only the prefix tells which of the two parsers was called.
    EXPECT_EQ(error_of([&] { parse_manifest_list_avro(zstd); }).rfind("open manifest-list avro reader: ", 0), 0u);
}

// A table on the local disk: snapshot 1 adds a and b; snapshot 2 deletes a, adds c and carries a
// delete manifest.
class IcebergTableTest : public ::testing::Test {
protected:
    // Writes the Avro files in one batch and the metadata last. The data files themselves are
    // never created, because the paths under test come from the manifests alone.
    IcebergTableTest() {
        // The scratch path may itself run through a symbolic link. Resolving it first makes the
        // paths written into the manifests agree with the resolved ones that the location check
        // compares.
        root_ = std::filesystem::canonical(scratch_.path());
        std::filesystem::create_directories(root_ / "metadata");
        // Entry status is 1 for added, 0 for carried over and 2 for deleted. Snapshot 1 therefore
        // holds a and b. Snapshot 2 reads a as deleted and b as kept from m1b, gains c from m2,
        // and has one delete file in d1, whose entry and manifest reference both carry content 1.
        testing::write_avro_files(Json::array({
            job(manifest_schema(), Json::array({manifest_entry(1, data("a")), manifest_entry(1, data("b"))}), "m1.avro"),
            job(manifest_schema(), Json::array({manifest_entry(2, data("a")), manifest_entry(0, data("b"))}), "m1b.avro"),
            job(manifest_schema(), Json::array({manifest_entry(1, data("c"))}), "m2.avro"),
            job(manifest_schema(), Json::array({manifest_entry(1, data("del"), 1)}), "d1.avro"),
            job(manifest_list_schema(), Json::array({manifest_ref(uri("m1.avro"))}), "snap-1.avro"),
            job(manifest_list_schema(),
                Json::array({manifest_ref(uri("m1b.avro")), manifest_ref(uri("m2.avro")), manifest_ref(uri("d1.avro"), 1)}),
                "snap-2.avro"),
        }));
        // Must be set before write_metadata, which writes to this path.
        metadata_ = root_ / "metadata" / "v2.metadata.json";
        write_metadata({{"1", uri("snap-1.avro")}, {"2", uri("snap-2.avro")}});
    }

    // A plain absolute path without a scheme, which is the form the diff must hand back unchanged.
    std::string data(const std::string& name) const { return (root_ / "data" / (name + ".parquet")).string(); }
    // Metadata locations carry the file scheme, so the reader has to strip it before it opens the
    // file.
    std::string uri(const std::string& name) const { return "file://" + (root_ / "metadata" / name).string(); }
    Json job(const Json& schema, const Json& records, const std::string& name) const {
        return testing::avro_job(schema, records, root_ / "metadata" / name);
    }
    // Replaces the whole metadata file, so a test must list again each old snapshot it still
    // needs. Ids have to be decimal numbers, as std::stoll throws on other text. The timestamps
    // are equal, so nothing can depend on them for order.
    void write_metadata(const std::vector<std::pair<std::string, std::string>>& snapshots) {
        Json list = Json::array();
        for (const auto& [id, manifest_list] : snapshots)
            list.push_back({{"snapshot-id", std::stoll(id)}, {"timestamp-ms", 1000}, {"manifest-list", manifest_list}});
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the caller reads it.
        std::ofstream(metadata_) << Json{{"format-version", 2}, {"snapshots", list}}.dump();
    }

    testing::ScratchDir scratch_;
    std::filesystem::path root_, metadata_;
};

// Going from {a, b} to {b, c} must give c as added and a as removed. The kept file b shows up in
// neither list, and the delete file isn't taken for an added data file.
TEST_F(IcebergTableTest, DiffsReportTheRealDataFilePaths) {
    const SnapshotDiffSummary diff = diff_iceberg_snapshots_local(metadata_, "1", "2");
    EXPECT_EQ(diff.from_snapshot_id, "1");
    EXPECT_EQ(diff.added_files, (std::vector<std::string>{data("c")}));
    EXPECT_EQ(diff.removed_files, (std::vector<std::string>{data("a")}));
    // Comparing a snapshot with itself is valid and gives two empty lists.
    const SnapshotDiffSummary same = diff_iceberg_snapshots_local(metadata_, "2", "2");
    EXPECT_TRUE(same.added_files.empty() && same.removed_files.empty());

    const auto snapshots = parse_iceberg_snapshot_refs(read_iceberg_metadata_file(metadata_));
    // Goes one level below the diff to see a single snapshot's files: b and c are live, a is
    // dropped for its deleted status, and the delete file is only counted.
    const IcebergSnapshotFiles two = iceberg_snapshot_files(snapshots, "2", local_iceberg_reader(root_));
    ASSERT_EQ(two.data_files.size(), 2u);
    EXPECT_EQ(two.data_files[0].file_path, data("b"));
    EXPECT_EQ(two.delete_files, 1u);
    EXPECT_EQ(iceberg_snapshot_files(snapshots, "1", local_iceberg_reader(root_)).delete_files, 0u);

    // Both ids are unknown here and the first one is reported, so the from side is checked before
    // the to side.
    EXPECT_EQ(error_of([&] { diff_iceberg_snapshots_local(metadata_, "9", "8"); }), "unknown from snapshot 9");
    EXPECT_EQ(error_of([&] { diff_iceberg_snapshots_local(metadata_, "1", "8"); }), "unknown to snapshot 8");
    EXPECT_EQ(list_iceberg_snapshots(metadata_).size(), 2u);
}

// A diff without m2 would silently lose c, so an unreadable manifest has to end the call. The
// error quotes the location as it stands in the manifest list, scheme included.
TEST_F(IcebergTableTest, MissingManifestsFailInsteadOfBeingDropped) {
    std::filesystem::remove(root_ / "metadata" / "m2.avro");
    const std::string error = error_of([&] { diff_iceberg_snapshots_local(metadata_, "1", "2"); });
    EXPECT_EQ(error.rfind("read iceberg file " + uri("m2.avro") + ": ", 0), 0u) << error;
}

// Each refused snapshot is the second one of a diff whose first is good, so the error can only
// come from the location under test.
TEST_F(IcebergTableTest, LocationsOutsideTheTableAreRefused) {
    testing::ScratchDir elsewhere;
    // A valid manifest list that points back into the table. Its contents would be readable, so
    // its place on disk is the only reason left to refuse it.
    testing::write_avro(manifest_list_schema(), Json::array({manifest_ref(uri("m1.avro"))}), elsewhere / "snap.avro");
    const std::string outside = (std::filesystem::canonical(elsewhere.path()) / "snap.avro").string();
    // Snapshot 4 starts with the table's own path and then climbs two levels from metadata, above
    // the root. A plain comparison of prefixes would let it through, so the path must be
    // normalized first.
    write_metadata({{"1", uri("snap-1.avro")}, {"3", outside}, {"4", uri("../../etc/passwd")}, {"5", "s3://b/x.avro"}});
    EXPECT_NE(error_of([&] { diff_iceberg_snapshots_local(metadata_, "1", "3"); }).find("is outside the table"),
              std::string::npos);
    EXPECT_NE(error_of([&] { diff_iceberg_snapshots_local(metadata_, "1", "4"); }).find("is outside the table"),
              std::string::npos);
    // A bucket address is refused for its form, with a different text, before the question of
    // inside or outside comes up.
    EXPECT_NE(error_of([&] { diff_iceberg_snapshots_local(metadata_, "1", "5"); }).find("is not an absolute local path"),
              std::string::npos);
    // A link inside the table that points out of it is refused too.
    std::filesystem::create_symlink(outside, root_ / "metadata" / "link.avro");
    // The link's own path lies under the root and only its target doesn't, so the check must
    // follow links before it compares.
    write_metadata({{"1", uri("snap-1.avro")}, {"6", uri("link.avro")}});
    EXPECT_NE(error_of([&] { diff_iceberg_snapshots_local(metadata_, "1", "6"); }).find("is outside the table"),
              std::string::npos);
}

}  // namespace
}  // namespace varnoth::lakehouse
